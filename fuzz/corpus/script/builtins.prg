? CHR(65), ASC('A'), ASC(''), LEN('four'), STR(3.14159, 8, 3), STR(-0.001), STR(1e20, 5)
? VAL('  -12.5e3'), VAL('x'), VAL('.5'), LTRIM('  a  '), RTRIM('  a  '), ALLTRIM('  a  ')
? SUBSTR('hello', 2, 3), SUBSTR('hello', 9), UPPER('MiXeD'), LOWER('MiXeD'), INKEY(), INKEY(0.5)
? FILE('no/such/file'), CHR(256)
