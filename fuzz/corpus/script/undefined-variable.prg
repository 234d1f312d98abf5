? nothing + 1
