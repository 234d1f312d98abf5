* A terminal session: an ANSI terminal window on COM1.  What you type is
* sent, what comes in is shown, colours and cursor moves included.  Esc or
* F10 ends the session.
*
*   pelion --port COM1=/dev/ttyUSB0 run terminal.prg    a serial line
*   pelion --port COM1=modem:5550101 run terminal.prg   the simulated modem:
*                                                       type ATDT5550102
*   pelion --port COM1=loop run terminal.prg            a loop-back plug

IF PLOPENCOM(0, 8192, 8192, 0) <> 0
   ? 'COM1 cannot be opened'
   QUIT 1
ENDIF
= PLCTRLDTR(0, .T.)
= PLCTRLRTS(0, .T.)

* The settings of the window: its title, and that what is typed is not
* shown until it comes back (the other side echoes).
= PLSETTERM(20, 'COM1: Esc or F10 ends the session')
= PLSETTERM(1, .F.)

* The keys that end a session, in an array the library reads.
DIMENSION exits(2)
exits(1) = 27                && Esc
exits(2) = -9                && F10
= PLTERMEXIT(@exits)

k = PLANSITERM(0)
IF k = -489
   ? 'the line dropped its carrier'
ELSE
   ? 'the session ended with the key', k
ENDIF
= PLWINCTRL(0, -1)           && close the terminal window
= PLCLOSECOM(0, 0)
