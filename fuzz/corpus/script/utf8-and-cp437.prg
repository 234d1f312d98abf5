s = 'Grüße ─ ═ ╔╗ π ∑ €'
? s, LEN(s), ASC(SUBSTR(s, 3, 1))
? 'Unbekannt: ✓'
