* Answering calls: waits for a call, greets the caller and sends every line
* it receives back in capitals, until the caller hangs up.
*
*   pelion --port COM1=modem:5550102 run answer-and-echo.prg
*
* dial-and-chat.prg calls it; so can any terminal program dialling through
* a modem.

IF PLOPENCOM(0, 4096, 4096, 0) <> 0
   ? 'COM1 cannot be opened'
   QUIT 1
ENDIF
= PLSETSMOPT(2, 4)           && a short pause after each modem command
= PLMECHO(0, '0')
= PLFLUSHRX(0)
= PLMAUTOANS(0, '1')         && answer at the first ring
r = PLMGETRESP(0, @answer, 5)

? 'waiting for a call'
connected = .F.
DO WHILE .NOT. connected
   r = PLMGETRESP(0, @answer, 120)
   IF r = -492
      ? 'no call came'
      QUIT 1
   ENDIF
   ? answer
   connected = answer = 'CONNECT'
ENDDO

CRLF = CHR(13) + CHR(10)
= PLTXSTRING(0, 'Hello from the echo host: lines you send come back in capitals.' + CRLF)
* PLRXSTRING with carrier watch on ends when the caller hangs up (-489).
DO WHILE .T.
   r = PLRXSTRING(0, @line, 200, 13, 0, .T., .F., 0, 27)
   IF r <> -478
      EXIT
   ENDIF
   line = SUBSTR(line, 1, LEN(line) - 1)   && without its CR
   ? 'echoing:', line
   = PLTXSTRING(0, UPPER(line) + CRLF)
ENDDO
? 'the caller hung up'
= PLCLOSECOM(0, 0)
