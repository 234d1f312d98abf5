* Dialling and chatting: dials a number, then what you type is sent line by
* line (Enter sends it) and what comes back is shown as it arrives.  Esc
* hangs up.  With the simulated modems, answer-and-echo.prg answers:
*
*   pelion --port COM1=modem:5550102 run answer-and-echo.prg      (first)
*   pelion --port COM1=modem:5550101 run dial-and-chat.prg        (then, on a terminal)

number = '5550102'
IF PLOPENCOM(0, 4096, 4096, 0) <> 0
   ? 'COM1 cannot be opened'
   QUIT 1
ENDIF
= PLSETSMOPT(2, 4)           && a short pause after each modem command
= PLMECHO(0, '0')
= PLFLUSHRX(0)

* Dial, and once more if the line is busy or nobody answers.
tries = 0
connected = .F.
DO WHILE .NOT. connected .AND. tries < 3
   tries = tries + 1
   ? 'dialling', number
   = PLMDIAL(0, number)
   r = PLMGETRESP(0, @answer, 30)
   ? answer
   connected = r = -478 .AND. answer = 'CONNECT'
   IF .NOT. connected
      = PLWAIT(18)
   ENDIF
ENDDO
IF .NOT. connected
   QUIT 1
ENDIF
? 'connected: type a line and press Enter to send it; Esc hangs up'

line = ''
DO WHILE .T.
   k = INKEY(0.05)            && a key, or 0 after 50 ms
   IF k = 27
      EXIT
   ENDIF
   IF k = 13
      = PLTXSTRING(0, line + CHR(13))
      ?
      line = ''
   ENDIF
   IF k = 127 .AND. LEN(line) > 0   && Backspace
      line = SUBSTR(line, 1, LEN(line) - 1)
      ?? CHR(8) + ' ' + CHR(8)
   ENDIF
   IF k >= 32 .AND. k <= 255
      line = line + CHR(k)
      ?? CHR(k)
   ENDIF
   * Whatever has come in, shown as it is.
   IF PLRXBUFFER(0, @received, 1024, -1, @count) <> -498
      ?? received
   ENDIF
   IF .NOT. PLGETCD(0)
      ? 'the other side hung up'
      = PLCLOSECOM(0, 0)
      QUIT 0
   ENDIF
ENDDO

? 'hanging up'
= PLMESCAPE(0)
= PLFLUSHRX(0)
= PLMHOOK(0, '0')
r = PLMGETRESP(0, @answer, 5)
? answer
= PLCLOSECOM(0, 0)
