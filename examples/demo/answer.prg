* The answering host of the demonstration.
*
* COM1 is this host's modem and COM2 a cable to the other host.  The
* answerer sets its modem to answer at the first ring, tells the caller
* over the cable that it may dial, lets it log in, sends it a welcome
* screen in ANSI colours, takes its files with ZMODEM into IN, sends its
* own files from OUT with YMODEM, and waits for the caller to hang up.  It
* ends with status 0 when all of that went well.
*
* "pelion demo" runs it in a directory of its own; to run it by hand:
*   pelion --port COM1=modem:5550102 --port COM2=cable:demo run answer.prg

? '[answerer] opening COM1 (the modem) and COM2 (the cable)'
IF PLOPENCOM(0, 16384, 16384, 0) <> 0 .OR. PLOPENCOM(1, 1024, 1024, 0) <> 0
   ? '[answerer] COM1 or COM2 cannot be opened'
   QUIT 1
ENDIF
= PLSETSMOPT(1, 0)    && no pause between the characters of a modem command
= PLSETSMOPT(2, 4)    && and a short one after each command
= PLSETTRANS(10, 1)   && status windows stay a second after a transfer
CRLF = CHR(13) + CHR(10)

* Echo off (its own echo and OK are dropped), then answer at the first ring.
= PLMECHO(0, '0')
= PLFLUSHRX(0)
= PLMAUTOANS(0, '1')
r = PLMGETRESP(0, @answer, 5)
? '[answerer] ATS0=1 ->', answer
IF answer <> 'OK'
   QUIT 1
ENDIF

? '[answerer] telling the caller over the cable to dial'
= PLTXSTRING(1, 'DIAL' + CHR(13))

* RING, RING, ... CONNECT.
connected = .F.
DO WHILE .NOT. connected
   r = PLMGETRESP(0, @answer, 30)
   IF r = -492
      ? '[answerer] no call came'
      QUIT 1
   ENDIF
   ? '[answerer] modem:', answer
   connected = answer = 'CONNECT'
ENDDO

* The login: the caller's name is echoed, its password shown as stars.
= PLTXSTRING(0, CRLF + 'Pelion demonstration host' + CRLF + 'login: ')
r = PLRXSTRING(0, @user, 20, 13, 30, .T., .T., 0, 0)
= PLTXSTRING(0, CRLF + 'password: ')
r = PLRXSTRING(0, @password, 20, 13, 30, .T., .F., ASC('*'), 0)
IF .NOT. (user == 'guest' + CHR(13) .AND. password == 'pelion' + CHR(13))
   ? '[answerer] login refused'
   = PLTXSTRING(0, CRLF + 'login incorrect' + CRLF)
   QUIT 1
ENDIF
? '[answerer] guest logged in'
= PLTXSTRING(0, CRLF + 'welcome, guest' + CRLF)

* A welcome screen in ANSI colours, which ETX (3) ends.
ESC = CHR(27)
= PLTXSTRING(0, ESC + '[2J' + ESC + '[1;33;44m Pelion demonstration host ' + ESC + '[0m' + CRLF + CRLF)
= PLTXSTRING(0, ESC + '[32mfor you:' + ESC + '[0m REPORT.TXT IMAGE.BIN' + CRLF)
= PLTXSTRING(0, ESC + '[36mby:' + ESC + '[0m YMODEM, after your' + CRLF + '    files by ZMODEM' + CHR(3))
? '[answerer] welcome screen sent'

? '[answerer] receiving files with ZMODEM into IN'
r = PLRZMODEM(0, 'IN')
? '[answerer] ZMODEM:', PLERRTOTXT(r, 0)
IF r <> 0
   QUIT 1
ENDIF

? '[answerer] sending OUT\*.* with YMODEM'
r = PLTYMODEMB(0, 'OUT\*.*')
? '[answerer] YMODEM:', PLERRTOTXT(r, 0)
IF r <> 0
   QUIT 1
ENDIF

* The caller hangs up: the carrier goes.
? '[answerer] waiting for the caller to hang up'
t = SECONDS()
DO WHILE PLGETCD(0)
   IF SECONDS() - t > 30
      ? '[answerer] the caller did not hang up'
      QUIT 1
   ENDIF
   = PLWAIT(2)
ENDDO
* What came before the modem's NO CARRIER (the caller's escape) is passed over.
r = PLMGETRESP(0, @answer, 5)
DO WHILE r = -478 .AND. answer <> 'NO CARRIER'
   r = PLMGETRESP(0, @answer, 5)
ENDDO
? '[answerer] modem:', answer
= PLCLOSECOM(1, 0)
= PLCLOSECOM(0, 0)
? '[answerer] done'
