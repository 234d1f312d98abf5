* The first steps with a port: open it, send a line, read it back, look at
* its settings, close it.  Run it on a loop-back plug, which sends back
* whatever it is given:
*
*   pelion --port COM1=loop run loop-back.prg
*
* Port 0 is COM1.  Every function returns a result code: 0 for success,
* a negative number for an error, which PLERRTOTXT names.

r = PLOPENCOM(0, 1024, 1024, 0)      && port, receive and send queue sizes
IF r <> 0
   ? 'COM1 cannot be opened:', PLERRTOTXT(r, 0)
   QUIT 1
ENDIF
? 'COM1 is open at', PLGETBAUD(0), 'baud,', PLGWORDLEN(0), 'data bits'

* Send a line; the plug sends it back into the receive queue.
= PLTXSTRING(0, 'Hello, line!' + CHR(13))
= PLWTRXCNT(0, 18, 13)               && wait up to 18 ticks (1 s) for 13 bytes
? PLGRXCOUNT(0), 'bytes are waiting'

* PLRXSTRING stores the line in a variable passed by reference (@).
* Its arguments: port, variable, maximum length, terminator (13, CR),
* time-out in seconds, end on carrier loss, echo, mask character, abort key.
* The line keeps the CR that ended it.
r = PLRXSTRING(0, @received, 80, 13, 5, .F., .F., 0, 27)
? 'read back:', SUBSTR(received, 1, LEN(received) - 1), '(' + PLERRTOTXT(r, 0) + ')'

* The modem lines of a loop-back plug: DTR comes back as DSR and carrier.
= PLCTRLDTR(0, .T.)
? 'DSR', PLGETDSR(0), 'carrier', PLGETCD(0)
= PLCTRLDTR(0, .F.)
? 'DSR', PLGETDSR(0), 'carrier', PLGETCD(0)

= PLCLOSECOM(0, 0)
