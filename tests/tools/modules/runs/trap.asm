; The error trap with a patch location: a refused statement enters the handler, which
; shows the code it got in AX and R0 and the offset the patch word received. After a key
; the trap is cleared and the same refusal ends the program with the fatal report.

%include "oly.inc"

MODULE

  REGISTER_TABLE REGS
  TEXT_VAR LINE, 21

  SCREEN_TEXT FORM, 25
  END_SCREEN_TEXT

CODE
  USE_REGISTER_TABLE REGS
  SCREEN_DEFINE FORM
  SET_ERROR_TRAP handler, patch
  PAD_TO 3000h
  SERVICE 0B0h                ; no such opcode: the call at 3000h, its opcode at 3002h
  DISPLAY "not trapped"
  EXIT

handler:
  mov di, LINE.text           ; "AX=xxxx R0=xxxx @xxxx"
  mov word [di], 'AX'
  mov byte [di + 2], '='
  add di, 3
  call hex4
  mov word [di], ' R'
  mov word [di + 2], '0='
  add di, 4
  mov ax, [REGS.R0]
  call hex4
  mov word [di], ' @'
  add di, 2
  mov ax, [cs:failed_at]
  call hex4
  DISPLAY at(0, 0), var(LINE)
  mov ah, 08h
  int 21h
  SET_ERROR_TRAP OFF
  mov word [report_number], 123
  PAD_TO 3100h
  SERVICE 0B0h                ; opcode at 3102h
  EXIT

; Four hexadecimal digits of AX at DI; DI moves past them.
hex4:
  mov cx, 4
.digit:
  rol ax, 1
  rol ax, 1
  rol ax, 1
  rol ax, 1
  mov bx, ax
  and bl, 0Fh
  add bl, '0'
  cmp bl, '9'
  jbe .store
  add bl, 'A' - '9' - 1
.store:
  mov [di], bl
  inc di
  loop .digit
  ret

patch:
  mov ax, failed_at           ; bytes 1-2 name the word that receives the failing call
failed_at:
  dw 0

END_MODULE
