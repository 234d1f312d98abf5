x = 'ab'
DO WHILE LEN(x) > 0
   x = x + x
ENDDO
