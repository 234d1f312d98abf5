DO WHILE .T.
   IF x
