; CUSTOMER: customer maintenance. A form with the customer's number, name and address;
; new customers are added with their two keys, found by number or by the first letters
; of their name, browsed in name order, changed and deleted.

%include "ledger.inc"
%include "records.inc"

MODULE

  CUSTOMER_FILES
  INVOICE_FILES

  SCREEN_TEXT FORM, 25
    BAR_ROW " LEDGER   Customers"
    ROW
    ROW "  Number    ", ALT_ON, "      ", ALT_OFF
    ROW
    ROW "  Name      ", ALT_ON, "                        ", ALT_OFF
    ROW "  Street    ", ALT_ON, "                        ", ALT_OFF
    ROW "  Town      ", ALT_ON, "                    ", ALT_OFF
    ROW "  Phone     ", ALT_ON, "              ", ALT_OFF
    ROW
    ROW
    ROW "  ", BRIGHT_ON, "F2", BRIGHT_OFF, \
        "    a new customer: type the number, the name and the address"
    ROW "  ", BRIGHT_ON, "F3", BRIGHT_OFF, "    find a customer by number"
    ROW "  ", BRIGHT_ON, "F4", BRIGHT_OFF, \
        "    find one by name: type the first letters, or nothing for the first"
    ROW "  ", BRIGHT_ON, "PgDn", BRIGHT_OFF, "  the next customer in name order"
    ROW "  ", BRIGHT_ON, "F5", BRIGHT_OFF, "    change the customer shown"
    ROW "  ", BRIGHT_ON, "F6", BRIGHT_OFF, "    delete the customer shown"
    ROW "  ", BRIGHT_ON, "F10", BRIGHT_OFF, "   back to the menu"
    ROW
    ROW "  In a form Enter and Tab go to the next field, Shift-Tab back, End leaves it."
  END_SCREEN_TEXT

  %define FORM_AT(c, r) (FORM + 80 * (r) + (c))

; FIND_INTO_FORM index, key: FIND_KEY on the index (a key or NEXT_ENTRY), the customer
; found read into the form.
%macro FIND_INTO_FORM 2
  FIND_KEY %1, {%2}, READ, \
    CUSTOMER_RECORD(C_STATUS, F_NUM, F_NAME, F_STREET, F_TOWN, F_PHONE), LINE_END
%endmacro

  SCREEN_VAR F_NUM, 13, 2, CUSTOMER_NUMBER_LENGTH, DESC_NUMERIC
  SCREEN_VAR F_NAME, 13, 4, CUSTOMER_NAME_LENGTH
  SCREEN_VAR F_STREET, 13, 5, STREET_LENGTH
  SCREEN_VAR F_TOWN, 13, 6, TOWN_LENGTH
  SCREEN_VAR F_PHONE, 13, 7, PHONE_LENGTH

  TEXT_VAR C_STATUS, 1
  TEXT_VAR K_NUM, CUSTOMER_NUMBER_LENGTH        ; keys, apart from the form's fields
  TEXT_VAR K_NAME, CUSTOMER_NAME_LENGTH
  TEXT_VAR CUR_NUM, CUSTOMER_NUMBER_LENGTH      ; the customer shown
  TEXT_VAR O_STATUS, 1                          ; the record as it is in the file
  TEXT_VAR O_NUM, CUSTOMER_NUMBER_LENGTH
  TEXT_VAR O_NAME, CUSTOMER_NAME_LENGTH
have_current: db 0

CODE
  LEDGER_START FORM
  mov word [error_resume], commands
  OPEN_DATA CUST, missing_file
  OPEN_DATA CUSTNUM, missing_file
  OPEN_DATA CUSTNAME, missing_file
  OPEN_DATA INV, missing_file
  OPEN_DATA INVIDX, missing_file

commands:
  LOCK_CONTROL CUSTNUM, 0          ; a save cut short by an error leaves the index shared
  call reset_lengths
  SAY_KEYS " F2 New  F3 Number  F4 Name  PgDn Next  F5 Change  F6 Delete  F10 Menu"
.key:
  call get_key
  or al, al
  jnz .character
  cmp ah, SCAN_F2
  je new_customer
  cmp ah, SCAN_F3
  je find_number
  cmp ah, SCAN_F4
  je find_name
  cmp ah, SCAN_PGDN
  je next_name
  cmp ah, SCAN_DOWN
  je next_name
  cmp ah, SCAN_F5
  je change_customer
  cmp ah, SCAN_F6
  je delete_customer
  cmp ah, SCAN_F10
  je leave
.refused:
  call bell
  jmp .key
.character:
  cmp al, KEY_ESC
  je leave
  jmp .refused

leave:
  CLOSE_FILE CUST
  CLOSE_FILE CUSTNUM
  CLOSE_FILE CUSTNAME
  CLOSE_FILE INV
  CLOSE_FILE INVIDX
  GO_TO_MODULE "MENU", 1
  jmp commands

  MISSING_FILE leave

; ---------------------------------------------------------------------------------------
new_customer:
  call clear_form
  SAY "A new customer: its number, name and address."
.edit:
  SAY_KEYS " Enter next  Shift-Tab back  End finish  Bksp Del Ctrl-End: --editing-keys"
  INPUT var(F_NUM), var(F_NAME), var(F_STREET), var(F_TOWN), var(F_PHONE)
  SCREEN_REFRESH
  SAY "Save the new customer?"
  call confirm
  cmp al, 1
  je .check
  cmp al, 2
  je .edit
  call clear_form
  SAY "No customer was added."
  jmp commands
.check:
  NUM_COMPARE var(F_NUM), "0"
  ja .number_given
  SAY highlight, " The number must be above 0. "
  call bell
  jmp .edit
.number_given:
  mov si, FORM_AT(13, 4)
  mov cx, CUSTOMER_NAME_LENGTH
  call is_blank
  jne .name_given
  SAY highlight, " The customer needs a name. "
  call bell
  jmp .edit
.name_given:
  ; The test for a number in use and the save are one step against other desks: the
  ; number index is this desk's alone from the test to the number key.
  LOCK_CONTROL CUSTNUM, 1
  TEXT_MOVE var(K_NUM), var(F_NUM)
  FIND_KEY CUSTNUM, var(K_NUM)
  jnz .new_number
  LOCK_CONTROL CUSTNUM, 0
  call shown_number
  SAY highlight, " Customer ", var(SHOWN), " exists already: give another number. "
  call bell
  jmp .edit
.new_number:
  ; The number key goes last: it makes the record a customer of the ledger (the report,
  ; the search by number and the test above go by it), so a save cut short at any moment
  ; leaves no customer without its name key.
  TEXT_MOVE var(C_STATUS), " "
  APPEND_RECORD CUSTNUM, \
    CUSTOMER_RECORD(C_STATUS, F_NUM, F_NAME, F_STREET, F_TOWN, F_PHONE), LINE_END
  call name_key
  ADD_KEY CUSTNAME, var(K_NAME)
  ADD_KEY CUSTNUM, var(K_NUM)
  LOCK_CONTROL CUSTNUM, 0
  call now_current
  call shown_number
  SAY "Customer ", var(SHOWN), " is saved."
  jmp commands

; ---------------------------------------------------------------------------------------
find_number:
  call clear_form
  SAY "Which customer number?"
  SAY_KEYS " Type the number and press Enter"
  INPUT var(F_NUM)
  SCREEN_REFRESH
  NUM_COMPARE var(F_NUM), "0"
  ja .look
  call clear_form
  SAY "No number was given."
  jmp commands
.look:
  TEXT_MOVE var(K_NUM), var(F_NUM)
  FIND_INTO_FORM CUSTNUM, var(K_NUM)
  jz found
  TEXT_MOVE var(F_NUM), var(K_NUM)
  call shown_number
  SAY "There is no customer ", var(SHOWN), "."
  jmp commands

; A customer was read into the form.
found:
  call reset_lengths
  call now_current
  call shown_number
  SAY "Customer ", var(SHOWN), "."
  jmp commands

; ---------------------------------------------------------------------------------------
find_name:
  call clear_form
  SAY "Which name? Its first letters are enough; nothing finds the first name."
  SAY_KEYS " Type the name or its first letters and press Enter"
  INPUT var(F_NAME)
  SCREEN_REFRESH
  call name_key
  mov si, K_NAME.text
  mov cx, CUSTOMER_NAME_LENGTH
  call typed_length
  or cx, cx
  jnz .prefix
  ; Nothing typed: a key below every name, so that the next entry is the first name.
  FIND_KEY CUSTNAME, `\x01`
  FIND_INTO_FORM CUSTNAME, NEXT_ENTRY
  jz found
  call clear_form
  SAY "There are no customers yet; F2 adds one."
  jmp commands
.prefix:
  mov [REGS.R3], cx
  SET_LENGTH var(K_NAME), R3
  FIND_INTO_FORM CUSTNAME, var(K_NAME)
  jz found
  ; Not there: the entry after the place the search stopped is the next name.
  FIND_INTO_FORM CUSTNAME, NEXT_ENTRY
  jnz .none
  call reset_lengths
  call now_current
  SAY "No name begins with ", var(K_NAME), "; the next name is shown."
  jmp commands
.none:
  call clear_form
  SAY "No name begins with ", var(K_NAME), ", and none comes after it."
  jmp commands

next_name:
  FIND_INTO_FORM CUSTNAME, NEXT_ENTRY
  jz found
  call reset_lengths
  SAY "No further customer in name order; F4 with no name starts from the first."
  jmp commands

; ---------------------------------------------------------------------------------------
change_customer:
  cmp byte [have_current], 0
  je find_first
  call lock_current
  jnz changed_elsewhere
  SAY "Type over the name and address; spaces blank out the rest. The number stays."
.edit:
  SAY_KEYS " Enter next  Shift-Tab back  End finish  Bksp Del Ctrl-End: --editing-keys"
  INPUT var(F_NAME), var(F_STREET), var(F_TOWN), var(F_PHONE)
  SCREEN_REFRESH
  SAY "Save the changes?"
  call confirm
  cmp al, 1
  je .check
  cmp al, 2
  je .edit
  call unlock_current
  call show_current
  SAY "Nothing was changed."
  jmp commands
.check:
  mov si, FORM_AT(13, 4)
  mov cx, CUSTOMER_NAME_LENGTH
  call is_blank
  jne .name_given
  SAY highlight, " The customer needs a name. "
  call bell
  jmp .edit
.name_given:
  call read_current
  jnz gone_unlocked
  ; A new name: its key is added before the record is rewritten and the old key deleted
  ; after, so that a save cut short at any moment leaves the customer found under the
  ; name its record holds (and at worst under the other name as well).
  call name_key
  TEXT_COMPARE var(O_NAME), var(K_NAME)
  pushf
  jz .same_name
  ADD_KEY CUSTNAME, var(K_NAME)
.same_name:
  TEXT_MOVE var(C_STATUS), " "
  REWRITE_RECORD CUST, NOPOS, \
    CUSTOMER_RECORD(C_STATUS, F_NUM, F_NAME, F_STREET, F_TOWN, F_PHONE), LINE_END
  popf
  jz .done
  DELETE_KEY CUSTNAME, var(O_NAME)
.done:
  call unlock_current
  call shown_number
  SAY "Customer ", var(SHOWN), " is changed."
  jmp commands

changed_elsewhere:
  call shown_number
  SAY highlight, " Customer ", var(SHOWN), " is being changed at another desk: try again later. "
  call bell
  jmp commands

gone_unlocked:
  call unlock_current

find_first:
  SAY "Find a customer first: F3 by number, F4 by name."
  call bell
  jmp commands

gone:
  call clear_form
  SAY highlight, " The customer is no longer in the file. "
  call bell
  jmp commands

; ---------------------------------------------------------------------------------------
delete_customer:
  cmp byte [have_current], 0
  je find_first
  call shown_number
  TEXT_MOVE var(K_NUM), var(CUR_NUM)
  FIND_KEY INVIDX, var(K_NUM)
  jnz .no_invoices
  SAY "Customer ", var(SHOWN), " has invoices and is kept."
  call bell
  jmp commands
.no_invoices:
  SAY "Delete customer ", var(SHOWN), "?"
  SAY_KEYS " Enter delete   Esc keep"
.key:
  call get_key
  cmp al, KEY_ESC
  je .kept
  cmp al, KEY_ENTER
  je .delete
  call bell
  jmp .key
.kept:
  SAY "Customer ", var(SHOWN), " is kept."
  jmp commands
.delete:
  call lock_current
  jnz changed_elsewhere
  call read_current
  jnz gone_unlocked
  DELETE_KEY CUSTNAME, var(O_NAME)
  DELETE_KEY CUSTNUM, var(K_NUM)
  REWRITE_RECORD CUST, NOPOS, DELETED_MARK, LINE_END
  call unlock_current
  call clear_form
  mov si, K_NUM.text
  mov cx, CUSTOMER_NUMBER_LENGTH
  call trimmed
  SAY "Customer ", var(SHOWN), " is deleted."
  jmp commands

; ---------------------------------------------------------------------------------------
; Reads the customer shown into O_STATUS, O_NUM and O_NAME, which leaves the data file at
; its record, for REWRITE_RECORD and the key statements. ZF: found.
read_current:
  SET_LENGTH var(O_STATUS), 1
  SET_LENGTH var(O_NUM), CUSTOMER_NUMBER_LENGTH
  SET_LENGTH var(O_NAME), CUSTOMER_NAME_LENGTH
  TEXT_MOVE var(K_NUM), var(CUR_NUM)
  FIND_KEY CUSTNUM, var(K_NUM), READ, var(O_STATUS), var(O_NUM), var(O_NAME), LINE_END
  ret

; With several desks on DATA\: the record lock of the customer shown, which another desk
; that changes or deletes it holds until it is done. ZF: this desk has it (or one desk
; has the files alone). A customer that is no longer in the file is left to read_current.
lock_current:
  cmp byte [HANDOFF_DESKS], 0
  je .alone
  call read_current
  jnz .alone
  LOCK_CONTROL CUST, 3, NOPOS, "U", "L"   ; at the start of the record
  ret
.alone:
  cmp al, al                      ; ZF
  ret

unlock_current:
  cmp byte [HANDOFF_DESKS], 0
  je .done
  call read_current
  jnz .done
  LOCK_CONTROL CUST, 3, NOPOS
.done:
  ret

; Reads the customer shown into the form again.
show_current:
  TEXT_MOVE var(K_NUM), var(CUR_NUM)
  FIND_INTO_FORM CUSTNUM, var(K_NUM)
  call reset_lengths
  ret

; K_NAME := the name in the form, the whole width of the key.
name_key:
  SET_LENGTH var(K_NAME), CUSTOMER_NAME_LENGTH
  TEXT_MOVE var(K_NAME), var(F_NAME)
  ret

now_current:
  TEXT_MOVE var(CUR_NUM), var(F_NUM)
  mov byte [have_current], 1
  ret

clear_form:
  mov byte [have_current], 0
  call reset_lengths
  TEXT_MOVE var(F_NUM), " "
  TEXT_MOVE var(F_NAME), " "
  TEXT_MOVE var(F_STREET), " "
  TEXT_MOVE var(F_TOWN), " "
  TEXT_MOVE var(F_PHONE), " "
  ret

; A read that meets the end of a file leaves its later fields at length 0; the form's
; fields always keep their whole width.
reset_lengths:
  SET_LENGTH var(F_NUM), CUSTOMER_NUMBER_LENGTH
  SET_LENGTH var(F_NAME), CUSTOMER_NAME_LENGTH
  SET_LENGTH var(F_STREET), STREET_LENGTH
  SET_LENGTH var(F_TOWN), TOWN_LENGTH
  SET_LENGTH var(F_PHONE), PHONE_LENGTH
  SET_LENGTH var(C_STATUS), 1
  ret

; SHOWN := the number in the form without its blanks.
shown_number:
  mov si, FORM_AT(13, 2)
  mov cx, CUSTOMER_NUMBER_LENGTH
  jmp trimmed

confirm:
  SAY_KEYS " Enter save   Home edit again   Esc cancel"
.key:
  call get_key
  cmp al, KEY_ENTER
  je .save
  cmp al, KEY_ESC
  je .cancel
  or al, al
  jnz .refused
  cmp ah, SCAN_HOME
  je .edit
  cmp ah, SCAN_UP
  je .edit
.refused:
  call bell
  jmp .key
.save:
  mov al, 1
  ret
.edit:
  mov al, 2
  ret
.cancel:
  mov al, 0
  ret

%include "text_helpers.inc"
  LEDGER_ROUTINES

END_MODULE
