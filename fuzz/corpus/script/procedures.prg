PARAMETERS first
? fact(5), PCOUNT()
n = 1
DO bump WITH @n, 2
? n
DO nowhere
FUNCTION fact
PARAMETERS k
IF k <= 1
   RETURN 1
ENDIF
RETURN k * fact(k - 1)
ENDFUNC
PROCEDURE bump
PARAMETERS target, by
LOCAL kept
target = target + by
RETURN
