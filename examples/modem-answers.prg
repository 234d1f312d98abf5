* Reading a modem's answers: each command line goes to the modem and every
* line it answers is shown, until "OK" or "ERROR".  Works with a real
* modem on a serial port or with the simulated one:
*
*   pelion --port COM1=modem:5550101 run modem-answers.prg
*   pelion --port COM1=/dev/ttyUSB0 run modem-answers.prg
*
* PLMTXCMD sends a command as it is written; PLMGETRESP reads one line
* of the answer (blank lines are skipped) with a time-out in seconds.

IF PLOPENCOM(0, 2048, 2048, 0) <> 0
   ? 'COM1 cannot be opened'
   QUIT 1
ENDIF
= PLSETSMOPT(2, 4)       && a short pause after each command (4 ticks of 55 ms)

DIMENSION commands(5)
commands(1) = 'ATZ'      && reset
commands(2) = 'ATE0'     && no echo of the commands
commands(3) = 'ATI'      && who are you?
commands(4) = 'ATS0?'    && the rings before an answer
commands(5) = 'ATX9'     && a command the modem may refuse
failed = 0
i = 1
DO WHILE i <= 5
   ? commands(i)
   = PLMTXCMD(0, commands(i))
   done = .F.
   DO WHILE .NOT. done
      r = PLMGETRESP(0, @answer, 3)
      IF r = -492                        && PLCTIMEDOUT
         ? '   (no answer)'
         failed = failed + 1
         EXIT
      ENDIF
      IF answer == commands(i)           && the modem's echo of the command
         LOOP
      ENDIF
      ? '   ' + answer
      done = answer == 'OK' .OR. answer == 'ERROR'
   ENDDO
   i = i + 1
ENDDO
= PLCLOSECOM(0, 0)
QUIT failed
