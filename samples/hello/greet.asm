; The second module of the hello sample: it greets the visitor ADSTART asked for and
; exits when a key is pressed.

%include "oly.inc"
%include "hello.inc"

VISITOR       equ VISITOR_AT          ; ADSTART's variable, left in place by this load
VISITOR.text  equ VISITOR_AT + 4

MODULE AFTER_VISITOR

  REGISTER_TABLE REGS

  SCREEN_TEXT PAGE, 25
    ROW
    ROW " ", BRIGHT_ON, "KORVANTE sample: hello", BRIGHT_OFF   ; a mark takes a column
  END_SCREEN_TEXT

CODE
  USE_REGISTER_TABLE REGS
  SCREEN_DEFINE PAGE
  ; The name without the blanks after it: module code is 8086 code and may look itself.
  mov si, VISITOR.text + VISITOR_LENGTH
  mov cx, VISITOR_LENGTH
trim:
  cmp byte [si - 1], ' '
  jne trimmed
  dec si
  loop trim
trimmed:
  jcxz nameless                 ; started without a name from ADSTART
  mov [REGS.R1], cx
  SET_LENGTH  var(VISITOR), R1
  DISPLAY     at(2, 3), "Hello, ", var(VISITOR), "! Welcome to KORVANTE."
  jmp finish
nameless:
  DISPLAY     at(2, 3), "Hello, whoever you are!"
finish:
  DISPLAY     at(2, 5), "Press a key to finish."
  mov ah, 08h
  int 21h
  EXIT

END_MODULE
