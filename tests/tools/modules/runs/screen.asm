; A form with marks, screen variables and the length statements; waits for a key, shows
; it, scrolls the form by two rows and waits again.

%include "oly.inc"

MODULE

  REGISTER_TABLE REGS
  TEXT_VAR NAME, 10, "ABCDEFGHIJ"
  TEXT_VAR DIGIT, 1
  TEXT_VAR KEY, 1

  SCREEN_TEXT FORM, 27
    ROW "Row 0"
    ROW "Title:    ", BRIGHT_ON, "ABCDE", BRIGHT_OFF, "  ", reverse("REV")
    ROW "Name:"
    ROW "Length:"
    ROW "Key:"
  END_SCREEN_TEXT

CODE
  USE_REGISTER_TABLE REGS
  SCREEN_DEFINE FORM
  SET_LENGTH var(NAME), 3
  GET_LENGTH var(NAME), R4
  mov al, [REGS.R4]
  add al, '0'
  mov [DIGIT.text], al
  DISPLAY at(10, 2), var(NAME), at(10, 3), highlight, var(DIGIT), at(20, 3), "done", \
          at(0, 26), "Last row"
  mov ah, 08h                 ; wait for a key
  int 21h
  mov [KEY.text], al
  DISPLAY at(10, 4), var(KEY), at(0, 0), clear_line
  SCREEN_SCROLL 2
  mov ah, 08h
  int 21h
  EXIT

END_MODULE
