; One 8086 instruction a line, written as the inspector's disassembler writes it (but for
; the "short" that makes NASM encode a jump to a number as a short jump):
; disassembler_test.cpp assembles nothing itself, it decodes what NASM made of these lines
; and compares the text line by line.

bits 16
cpu 8086
org 4000h

  add [bx+si], al
  loop 4000h
  jcxz 4000h
  or ax, [bx+di+12h]
  adc cl, [bp+si-3]
  sbb [bp+di+1234h], dx
  and al, 0Fh
  sub ax, 1234h
  xor si, si
  cmp byte [bx], 0Ah
  add word [bx+di+12h], 1234h
  add sp, -2
  push es
  pop ds
  push cs
  daa
  das
  aaa
  aas
  inc ax
  dec di
  push bp
  pop si
  je short 4000h
  jge short 4000h
  test [bx], cl
  xchg [bx], al
  mov ax, [es:bx]
  mov al, [cs:1234h]
  mov [bp], al
  mov es, ax
  mov ax, ds
  lea si, [bp+di+4]
  pop word [bx]
  nop
  xchg ax, bx
  cbw
  cwd
  call 0F000h:100h
  wait
  pushf
  popf
  sahf
  lahf
  mov al, [1234h]
  mov [1234h], ax
  movsb
  rep movsw
  repe cmpsb
  repne scasw
  stosb
  lodsw
  es movsb
  test al, 1
  test ax, 8000h
  mov cl, 3
  mov si, 1234h
  ret 4
  ret
  les di, [bx]
  lds si, [1234h]
  mov byte [bx], 5
  mov word [bp-2], 0FFFFh
  retf 2
  retf
  int3
  int 21h
  into
  iret
  shl ax, 1
  rol byte [bx], cl
  sar word [bx], 1
  rcr dl, cl
  aam
  aad
  xlatb
  in al, 60h
  out 43h, al
  call 4000h
  jmp 4000h
  jmp 0F000h:0
  in ax, dx
  out dx, al
  lock inc word [bx]
  hlt
  cmc
  test byte [bx], 80h
  not ax
  neg byte [si]
  mul cx
  imul bl
  div word [bx]
  idiv cl
  clc
  stc
  cli
  sti
  cld
  std
  inc byte [di]
  dec word [si]
  call word [bx]
  call far [bx]
  jmp word [si]
  jmp far [1234h]
  push word [bx+si]
