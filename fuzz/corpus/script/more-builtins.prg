? REPLICATE('ab', 3), SPACE(2), PADR('a', 3, '*'), PADL('a', 3), AT('b', 'abc')
? STRTRAN('a-b', '-', '+'), LEFT('abc', 2), RIGHT('abc', 2), ROUND(2.345, 2), ROUND(1250, -2)
? ABS(-1), MAX(1, 2), MIN('a', 'b'), DTOC(CTOD('02/29/2024')), DOW(DATE()), GETENV('HOME')
? CTOD('13/45/99')
