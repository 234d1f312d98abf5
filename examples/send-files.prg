* Sending a file with each protocol (XMODEM, 1K-XMODEM, YMODEM and ZMODEM)
* to receive-files.prg at the other end of COM1:
*
*   pelion --port COM1=cable:files run receive-files.prg    (first)
*   pelion --port COM1=cable:files run send-files.prg       (then)
*
* It sends SAMPLE.TXT from the current directory.  On a terminal each
* transfer shows its status window; Ctrl-X cancels it.

file = 'SAMPLE.TXT'
IF .NOT. FILE(file)
   ? 'there is no', file, 'to send here'
   QUIT 2
ENDIF
IF PLOPENCOM(0, 16384, 16384, 0) <> 0
   ? 'COM1 cannot be opened'
   QUIT 1
ENDIF
= PLSETTRANS(10, 0)          && status windows close as soon as a transfer ends

failed = 0
r = PLTXMODEM(0, file)
? 'XMODEM: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

r = PLTXMOD1K(0, file)
? '1K-XMODEM: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

* YMODEM and ZMODEM send batches: every file the name matches (* and ? work).
r = PLTYMODEMB(0, file)
? 'YMODEM: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

r = PLTZMODEM(0, file)
? 'ZMODEM: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

= PLCLOSECOM(0, 0)
QUIT failed
