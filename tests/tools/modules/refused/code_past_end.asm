; expect: the code block runs past FD24h
%include "oly.inc"
MODULE
CODE
  PAD_TO 0FD22h
  EXIT
END_MODULE
