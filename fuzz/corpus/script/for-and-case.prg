s = 0
FOR i = 10 TO 1 STEP -2.5
   DO CASE
   CASE i > 8
      LOOP
   CASE MOD(INT(i), 2) = 0
      s = s + i
   OTHERWISE
      EXIT
   ENDCASE
NEXT i
? s, i, PLCTIMEDOUT, KEY_ESC
FOR j = 1 TO 3 STEP 0
ENDFOR
