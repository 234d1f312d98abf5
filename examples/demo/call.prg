* The calling host of the demonstration.
*
* COM1 is this host's modem and COM2 a cable to the other host.  The
* caller waits on the cable until the answerer is ready, dials it, logs in,
* shows the answerer's welcome screen (ANSI), sends its files from OUT with
* ZMODEM, takes the answerer's files with YMODEM into IN, and hangs up.  It ends with status 0 when all of that
* went well; "pelion demo" then checks that every file arrived whole.
*
* "pelion demo" runs it in a directory of its own; to run it by hand:
*   pelion --port COM1=modem:5550101 --port COM2=cable:demo run call.prg

? '[caller]   opening COM1 (the modem) and COM2 (the cable)'
IF PLOPENCOM(0, 16384, 16384, 0) <> 0 .OR. PLOPENCOM(1, 1024, 1024, 0) <> 0
   ? '[caller]   COM1 or COM2 cannot be opened'
   QUIT 1
ENDIF
= PLSETSMOPT(1, 0)    && no pause between the characters of a modem command
= PLSETSMOPT(2, 4)    && and a short one after each command
= PLSETTRANS(10, 1)   && status windows stay a second after a transfer

* The answerer says on the cable when its modem waits for the call.
r = PLRXSTRING(1, @line, 20, 13, 30, .F., .F., 0, 27)
IF r <> -478 .OR. line <> 'DIAL'
   ? '[caller]   the answerer did not get ready'
   QUIT 1
ENDIF

= PLMECHO(0, '0')
= PLFLUSHRX(0)
? '[caller]   dialling 555-0102'
= PLMDIAL(0, '5550102')
r = PLMGETRESP(0, @answer, 30)
? '[caller]   modem:', answer
IF answer <> 'CONNECT'
   QUIT 1
ENDIF

* The login: answer each prompt, which ends with ": ".
r = PLRXSTRING(0, @prompt, 80, ASC(':'), 10, .T., .F., 0, 27)
IF r <> -478 .OR. RTRIM(SUBSTR(prompt, LEN(prompt) - 5)) <> 'login:'
   ? '[caller]   no login prompt'
   QUIT 1
ENDIF
= PLTXSTRING(0, 'guest' + CHR(13))
r = PLRXSTRING(0, @prompt, 80, ASC(':'), 10, .T., .F., 0, 27)
= PLTXSTRING(0, 'pelion' + CHR(13))
* What follows the password: "welcome, guest" on a line of its own.
n = 0
line = ''
DO WHILE n < 4 .AND. SUBSTR(line, 1, 7) <> 'welcome'
   r = PLRXSTRING(0, @line, 80, 10, 10, .T., .F., 0, 27)
   n = n + 1
ENDDO
IF SUBSTR(line, 1, 7) <> 'welcome'
   ? '[caller]   the login failed'
   QUIT 1
ENDIF
? '[caller]   logged in as guest'

* The answerer's welcome screen: ANSI text up to ETX (3), shown with
* PLSAYANSI in a terminal window at the top right of the screen.
screen = ''
t = SECONDS()
r = 0
DO WHILE r <> -478 .AND. SECONDS() - t < 10
   = PLWTRXCNT(0, 2, 1)                   && up to 2 ticks for a byte to come
   r = PLRXBUFFER(0, @part, 2048, 3, @count)
   IF count > 0
      screen = screen + part
   ENDIF
ENDDO
IF r <> -478
   ? '[caller]   no welcome screen came'
   QUIT 1
ENDIF
= PLSETTERM(5, 1)                         && the window's top row,
= PLSETTERM(3, 8)                         && bottom row,
= PLSETTERM(6, 50)                        && left column
= PLSETTERM(4, 79)                        && and right column
= PLSETTERM(20, 'Welcome')
= PLSAYANSI(0, SUBSTR(screen, 1, LEN(screen) - 1))
? '[caller]   welcome screen shown with PLSAYANSI'

? '[caller]   sending OUT\*.* with ZMODEM'
r = PLTZMODEM(0, 'OUT\*.*')
? '[caller]   ZMODEM:', PLERRTOTXT(r, 0)
IF r <> 0
   QUIT 1
ENDIF

? '[caller]   receiving files with YMODEM into IN'
r = PLRYMODEMB(0, 'IN')
? '[caller]   YMODEM:', PLERRTOTXT(r, 0)
IF r <> 0
   QUIT 1
ENDIF

* Hanging up: the escape to the modem's command state, then ATH0.
? '[caller]   hanging up'
= PLMESCAPE(0)
= PLFLUSHRX(0)
= PLMHOOK(0, '0')
r = PLMGETRESP(0, @answer, 5)
? '[caller]   ATH0 ->', answer
= PLWINCTRL(0, -1)                        && the welcome screen's window closes
= PLCLOSECOM(1, 0)
= PLCLOSECOM(0, 0)
? '[caller]   done'
