* every kind of value and operator
n = 12.5 * 2 - 3 / 4 + -1
t = 'single' + "double" + [brackets]
? n, t, .T., .F., .NOT. .F., 1 < 2, 2 <= 2, 3 > 4, 4 >= 4, 'ab' = 'a', 'ab' == 'a', 1 <> 2, 1 # 1
?? DATE() + 1, DATE() - DATE(), TIME(), SECONDS() > 0
x = (1 + 2) * (3 - (4 / (5 + 6)))   && a comment after a statement
? x
