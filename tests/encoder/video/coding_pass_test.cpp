// The coding pass, macroblock by macroblock, against the fields a recording writer expects.
