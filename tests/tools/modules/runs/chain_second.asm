; SECOND: keeps the screen ADSTART defined, adds a line, waits for a key and exits.

%include "oly.inc"

MODULE

CODE
  DISPLAY at(0, 4), "SECOND running"
  mov ah, 08h
  int 21h
  EXIT

END_MODULE
