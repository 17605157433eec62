; ADSTART: the start of the ledger. It points path slot DATA_SLOT at the data directory
; DATA\ below the application, makes the directory and the data files when they are not
; there yet (the first run), and goes on to the menu.
;
; A data file and its index files belong together: when all of them are missing they are
; made (the data file by CREATE_FILE with its end mark, each index file as a copy of the
; empty index the build left in EMPTY\); when only some are missing nothing is made,
; and the user is told which ones, since new empty files would not match the others.
;
; Desks that start at once on one DATA\ look for the files one after another: each holds
; DATA\START.LCK from before its first look until it goes on to the menu, so that no desk
; finds a group that another is making half there, or opens a file that another is making.

%include "ledger.inc"
%include "records.inc"

MODULE

  CUSTOMER_FILES
  INVOICE_FILES
  CONTROL_FILE

  SCREEN_TEXT FORM, 25
    BAR_ROW " LEDGER"
    ROW
    ROW "  Opening the data files in DATA\ ..."
  END_SCREEN_TEXT

slot_number:   dw DATA_SLOT
slot_text:     db "DATA\ "             ; the slot's text ends at the blank
data_dir:      db "DATA", 0

; dos_name label, "PATH": a DOS file name (ASCIIZ), with its length as label.length.
%macro dos_name 2
  %1:          db %2
  %1.length    equ $ - %1
               db 0
%endmacro
  dos_name data_customer_dat, "DATA\CUSTOMER.DAT"
  dos_name data_custnum_idx,  "DATA\CUSTNUM.IDX"
  dos_name data_custname_idx, "DATA\CUSTNAME.IDX"
  dos_name data_invoice_dat,  "DATA\INVOICE.DAT"
  dos_name data_invoice_idx,  "DATA\INVOICE.IDX"
  dos_name data_control_dat,  "DATA\CONTROL.DAT"
  dos_name data_start_lck,    "DATA\START.LCK"
  ; The empty index files that come with the application.
  dos_name empty_custnum_idx,  "EMPTY\CUSTNUM.IDX"
  dos_name empty_custname_idx, "EMPTY\CUSTNAME.IDX"
  dos_name empty_invoice_idx,  "EMPTY\INVOICE.IDX"
  DESCRIPTOR DAMAGED, 0, 0, 0         ; the name of a file that is there but does not open

present:       db 0                   ; one bit for each file of a group found
made:          db 0                   ; nonzero once a group was made
copy_in:       dw 0
copy_out:      dw 0
copy_buffer:   times 512 db 0
start_lock:    dw 0                   ; the handle of DATA\START.LCK while this desk holds it
waited:        dw 0                   ; clock ticks waited for it
tick_seen:     dw 0                   ; the clock's tick count (low word) when a wait began

; How long a desk waits for another that is looking for the files: half a minute, which
; only a desk stopped in its start takes (each holds the lock for a moment).
START_WAIT_TICKS equ 546

  TEXT_VAR FIRST_NUMBER, INVOICE_NUMBER_LENGTH, "     1"

CODE
  LEDGER_START FORM
  mov word [error_resume], cannot_start
  mov byte [HANDOFF_MARK], 0
  mov byte [HANDOFF_ITEM], 1
  SET_PATH_SLOT slot_number, slot_text
  mov ah, 39h                         ; DATA\ below the application; if it is there
  mov dx, data_dir                    ; already, DOS refuses, which is as good
  int 21h

; PROBE fcb, bit, DOS name: sets the bit of present when the file opens. A file that does
; not open as its kind although DOS finds it is damaged, and the start ends there.
%macro PROBE 3
  OPEN_FILE %1
  jnz %%not_opened
  CLOSE_FILE %1
  or byte [present], %2
  jmp %%done
%%not_opened:
  mov dx, %3
  call dos_finds
  jnc %%done
  mov word [DAMAGED + 1], %3
  mov byte [DAMAGED + 3], %3.length
  jmp damaged
%%done:
%endmacro

; GROUP_MADE next, "files": after the PROBEs of a group: with all of them there the start
; goes on at next, with none the group is made (the code after this), with only some the
; start ends with a message naming the files.
%macro GROUP_MADE 2
  cmp byte [present], 7
  je %1
  cmp byte [present], 0
  je %%make
  DISPLAY at(2, 4), "Of the ", %2, " in DATA\", \
          at(2, 5), "only some are there. They belong together: put the missing ones back from", \
          at(2, 6), "a copy, or move all three away to start with empty files."
  jmp incomplete
%%make:
  mov byte [made], 1
%endmacro

; COPY_EMPTY name: DATA\name.IDX made as a copy of the empty EMPTY\name.IDX.
%macro COPY_EMPTY 1
  mov si, empty_%1_idx
  mov di, data_%1_idx
  call copy_file
  jc copy_failed
%endmacro

  call take_start_lock
  jc start_wait_too_long
  call choose_desks                   ; before the files are opened: in the way they are shared
customers:
  mov byte [present], 0
  PROBE CUST, 1, data_customer_dat
  PROBE CUSTNUM, 2, data_custnum_idx
  PROBE CUSTNAME, 4, data_custname_idx
  GROUP_MADE invoices, "customer files CUSTOMER.DAT, CUSTNUM.IDX and CUSTNAME.IDX"
  CREATE_FILE CUST
  END_FILE CUST
  CLOSE_FILE CUST
  COPY_EMPTY custnum
  COPY_EMPTY custname

invoices:
  mov byte [present], 0
  PROBE INV, 1, data_invoice_dat
  PROBE INVIDX, 2, data_invoice_idx
  PROBE CONTROL, 4, data_control_dat
  GROUP_MADE started, "invoice files INVOICE.DAT, INVOICE.IDX and CONTROL.DAT"
  CREATE_FILE INV
  END_FILE INV
  CLOSE_FILE INV
  CREATE_FILE CONTROL
  WRITE_RECORD CONTROL, NOPOS, var(FIRST_NUMBER), LINE_END
  CLOSE_FILE CONTROL
  COPY_EMPTY invoice

started:
  cmp byte [made], 0              ; CONTROL.DAT made just now: it tells now
  je .chosen
  call choose_desks
.chosen:
  cmp byte [made], 0
  je .menu
  TEXT_MOVE var(HANDOFF_MSG), \
    "New, empty data files were made in DATA\. F1 and then F2 add a customer."
  mov byte [HANDOFF_MARK], 'M'
.menu:
  call drop_start_lock
  GO_TO_MODULE "MENU", 1
  jmp stop

copy_failed:
  DISPLAY at(2, 4), "An empty index file could not be copied from EMPTY\ to DATA\.", \
          at(2, 5), "EMPTY\ comes with the application: copy the whole application again."
  jmp stop

start_wait_too_long:
  DISPLAY at(2, 4), clear_line, "Another desk has been opening the data files in DATA\ for half a minute.", \
          at(2, 5), "Start again once it shows its menu."
  jmp incomplete

damaged:
  DISPLAY at(2, 4), var(DAMAGED), " is there, but it does not open as the file it should be.", \
          at(2, 5), "For an index file, korvante-index check tells what is wrong with it."
incomplete:
  call bell
stop:
cannot_start:
  call drop_start_lock                ; before the wait for the key: other desks go on
  DISPLAY at(2, 8), "The application cannot start. Press a key to end."
  call get_key
  EXIT

; CF set when DOS finds the file named at DX (ASCIIZ): it opens for reading.
; Several desks on DATA\ at once? Only when the run-time serves shared files: a file of
; kind "S" (the kind letter of new_file_template, which every open from now on takes)
; opens then as any other; without that service the open fails, and the files stay of
; kind "D", which one desk at a time has. Before the first run has made CONTROL.DAT it
; cannot tell, and the files are made as kind "D".
choose_desks:
  mov byte [HANDOFF_DESKS], 0
  mov byte [TEMPLATE_KIND], 'S'
  OPEN_FILE CONTROL, .one_desk
  jnz .one_desk
  CLOSE_FILE CONTROL
  mov byte [HANDOFF_DESKS], 1
  ret
.one_desk:
  mov byte [TEMPLATE_KIND], 'D'
  ret

; DATA\START.LCK made (DOS 3Ch) and held open: another desk's handle of it refuses the
; create with 20h, and this desk waits a clock tick and tries again, with a line on the
; screen that says why. CF set when the wait took START_WAIT_TICKS. Any other refusal (a
; DATA\ that cannot be written) leaves the start as it was, without the lock.
take_start_lock:
  mov word [waited], 0
.try:
  mov ah, 3Ch
  xor cx, cx
  mov dx, data_start_lck
  int 21h
  jnc .held
  cmp ax, 20h
  jne .done
  cmp word [waited], START_WAIT_TICKS
  jae .too_long
  cmp word [waited], 0
  jne .shown
  DISPLAY at(2, 4), "Another desk is opening the data files; this one waits for it ..."
.shown:
  call wait_tick
  inc word [waited]
  jmp .try
.held:
  mov [start_lock], ax
  cmp word [waited], 0
  je .done
  DISPLAY at(2, 4), clear_line
.done:
  clc
  ret
.too_long:
  stc
  ret

; Closes DATA\START.LCK if this desk holds it.
drop_start_lock:
  mov bx, [start_lock]
  or bx, bx
  jz .none
  mov ah, 3Eh
  int 21h
  mov word [start_lock], 0
.none:
  ret

; Waits until the clock's tick count moves on, asking DOS meanwhile whether a key is there
; without taking it (a key typed now is for the menu), so that the run-time lets the desk
; sleep through the wait.
wait_tick:
  mov ah, 00h
  int 1Ah
  mov [tick_seen], dx
.poll:
  mov ah, 0Bh
  int 21h
  mov ah, 00h
  int 1Ah
  cmp dx, [tick_seen]
  je .poll
  ret

dos_finds:
  mov ax, 3D00h
  int 21h
  jc .missing
  mov bx, ax
  mov ah, 3Eh
  int 21h
  stc
  ret
.missing:
  clc
  ret

; Copies the file named at SI to the name at DI (both ASCIIZ) with DOS's own file calls.
; CF set when that failed.
copy_file:
  mov dx, si
  mov ax, 3D00h                       ; open for reading
  int 21h
  jc .failed
  mov [copy_in], ax
  mov dx, di
  mov ah, 3Ch                         ; create
  xor cx, cx
  int 21h
  jc .close_in
  mov [copy_out], ax
.block:
  mov ah, 3Fh
  mov bx, [copy_in]
  mov cx, 512
  mov dx, copy_buffer
  int 21h
  jc .close_both
  or ax, ax
  jz .copied
  mov cx, ax
  mov ah, 40h
  mov bx, [copy_out]
  mov dx, copy_buffer
  int 21h
  jc .close_both
  cmp ax, cx
  je .block
.close_both:
  mov ah, 3Eh
  mov bx, [copy_out]
  int 21h
.close_in:
  mov ah, 3Eh
  mov bx, [copy_in]
  int 21h
.failed:
  stc
  ret
.copied:
  mov ah, 3Eh
  mov bx, [copy_out]
  int 21h
  jc .close_in
  mov ah, 3Eh
  mov bx, [copy_in]
  int 21h
  clc
  ret

  LEDGER_ROUTINES

END_MODULE
