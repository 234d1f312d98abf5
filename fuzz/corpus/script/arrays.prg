DIMENSION a(5), b(2)
a(1) = 'first'
a = 0
a(5) = a(1) + 1
? a(5), a, LEN(STR(a(2)))
DIMENSION a(7)
? a(7)
b(3) = 1
