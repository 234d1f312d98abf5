i = 0
DO WHILE i < 10
   i = i + 1
   IF i = 3
      LOOP
   ELSE
      IF i > 7
         EXIT
      ENDIF
   ENDIF
   ?? STR(i, 3)
ENDDO
IF .T. .AND. (.F. .OR. .T.)
   ? 'both'
ENDIF
QUIT 3
