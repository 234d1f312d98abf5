* Receiving a file with each protocol, from send-files.prg at the other
* end of COM1 (a cable, a modem connection or a serial line):
*
*   pelion --port COM1=cable:files run receive-files.prg    (first)
*   pelion --port COM1=cable:files run send-files.prg       (then)
*
* XMODEM names no file, so the receiver gives the name; YMODEM and ZMODEM
* bring the names along, and the receiver gives the directory.

IF PLOPENCOM(0, 16384, 16384, 0) <> 0
   ? 'COM1 cannot be opened'
   QUIT 1
ENDIF
= PLSETTRANS(10, 0)          && status windows close as soon as a transfer ends
DIMENSION directories(2)
directories(1) = 'YMODEM'
directories(2) = 'ZMODEM'
i = 1
DO WHILE i <= 2
   IF .NOT. PLISDIR(directories(i))
      = PLMKDIR(directories(i))
   ENDIF
   i = i + 1
ENDDO

failed = 0
r = PLRXMODEM(0, 'XMODEM.TXT')
? 'XMODEM into XMODEM.TXT: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

r = PLRXMOD1K(0, 'XMODEM1K.TXT')
? '1K-XMODEM into XMODEM1K.TXT: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

r = PLRYMODEMB(0, 'YMODEM')
? 'YMODEM into YMODEM: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

r = PLRZMODEM(0, 'ZMODEM')
? 'ZMODEM into ZMODEM: ' + PLERRTOTXT(r, 0)
IF r <> 0
   failed = failed + 1
ENDIF

= PLCLOSECOM(0, 0)
* XMODEM fills its last block up to 128 or 1024 bytes; YMODEM and ZMODEM
* bring the file's size and write it exactly.
QUIT failed
