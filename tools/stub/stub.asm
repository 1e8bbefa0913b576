; The self-extractor's stub: a DOS program that opens its own executable,
; reads the level-0 entries stored behind the stub and extracts them into the
; current directory.
;
; Memory (one segment; CS = DS = ES = SS = the program segment prefix):
;   0x0000  PSP
;   0x0100  this image, 1913 bytes (the small variant loads only 1604)
;   0x087A  variables, tables, input buffer and the 16 KB window (bss below)
;   0xFFFE  stack top (the header starts the stack at 0x0100, over the
;           command tail, so SP is moved before anything is pushed)
; The header asks for 0x1000 free paragraphs beyond the image, so the whole
; segment is ours.
;
; Fixed places in the image that the archiver patches (offsets from the
; first byte of the image):
;   0x12          variant letter in the banner: 'L' full, 'S' small
;   0x30          own file name, 12 characters and a NUL
;   0x86 0x186 0x20A 0x21E
;                 calls into the directory code at 0x644; the small variant
;                 overwrites each with EB 01 00 (a jump over one byte) and
;                 keeps only the first 0x644 bytes, so nothing in front of
;                 0x644 may depend on what follows it
;   0xEC          file offset of the first entry header
;
; What each entry gets, on standard output: a line "  NAME" and one
; result.  An existing file (or directory) of that name is never touched: it
; is skipped with " exists, skipped" and counts as an error, since the user
; did not get every file.  A partly written file (bad compressed data,
; archive cut short, disk full) is deleted again; a file whose CRC does not
; match is kept, with " CRC error", since every byte of it was written.
; Stored paths lose a drive, leading separators and every empty, "." and
; ".." component, so nothing lands outside the current directory.
;
; Exit status: 0 every entry extracted with a good CRC; 1 some entry was
; skipped or failed; 2 the archive itself could not be read (own file not
; found, or a broken header, which ends the run after the entries before it).
;
; The prefix codes are decoded canonically, one bit at a time, from the
; count of codes of each length; the lengths must fill the code space
; exactly, or the entry fails with " bad data".

; The four calls, in the order they run:
;   0x86   dir_init   the transfer area for the directory searches
;   0x186  dir_path   SI := the stored path cleaned (else the base name)
;   0x20A  dir_make   the directories on the way to the file
;   0x21E  dir_entry  an entry that stands for a directory makes it
; The small variant only ever sees base names, so it needs none of them; a
; directory entry there is skipped with a message.

cpu 8086
bits 16
org 0x100

STACK_TOP     equ 0xFFFE
INBUF_SIZE    equ 4096
WINDOW_SIZE   equ 16384        ; positions reach 8191: any power of two
WINDOW_MASK   equ WINDOW_SIZE - 1  ; of 8 KB or more serves

SYMBOLS       equ 510          ; literals 0-255, match lengths 3-256
PRE_SYMBOLS   equ 19
POS_SYMBOLS   equ 14

; A prefix-code table for the canonical decoder:
;   +0            1 when the code has no lengths: every look-up yields the
;                 constant symbol and reads no bits; else 0
;   +2 .. +33     count of codes of each length L = 1 to 16, at +2 * L
;   +34           the symbols ordered by length, then by value (the
;                 constant symbol in the first slot)
T_CONST       equ 0
T_COUNT       equ 0
T_SYMS        equ 34

; Entry header, level 0 (offsets from its first byte)
H_SIZE        equ 0            ; S: the bytes after the first two
H_SUM         equ 1            ; checksum of bytes 2 .. S + 1
H_METHOD      equ 2
H_PACKED      equ 7
H_ORIGINAL    equ 11
H_TIME        equ 15           ; DOS time word, then date word
H_ATTR        equ 19
H_LEVEL       equ 20
H_NAMELEN     equ 21
H_NAME        equ 22           ; the name, then the CRC-16 of the data

; BP holds hdr for the whole run, so the variables (in front of it) and
; the header fields are reached with one-byte displacements.
%define V(x) bp + (x) - hdr
%define H(x) bp + (x)

; Pads with NOPs up to an image offset; a negative count stops the assembly,
; so the fixed places cannot move unnoticed.
%macro pin 1
  times (%1) - ($ - $$) nop
%endmacro
%macro pin_data 1
  times (%1) - ($ - $$) db 0
%endmacro

image:
        jmp short start
banner: db "Self-extract qz/"
        pin_data 0x12
        db "L", 13, 10, 0
msg_ok:     db " OK", 0
msg_done:   db "Done", 0
indent:     db "  ", 0
crlf:       db 13, 10, 0
msg_short:  db " cut short", 0
        pin_data 0x30
own_name:
        db "FILENAME.EXT", 0
msg_noself: db "Own file not found", 0
msg_broken: db "Broken archive", 0
msg_dir_skipped:
            db " is a directory", 0

start:
        mov sp, STACK_TOP
        cld
        mov bp, hdr
        mov di, vars_start      ; memory behind the image is not cleared
        mov cx, vars_end - vars_start
        xor ax, ax
        rep stosb
        mov dx, banner
        call print_z
        pin 0x86
        call dir_init

; Own file: DOS 3 and later put the full program path behind the
; environment strings, which holds for a renamed executable too; else the
; name that the archiver wrote at 0x30, in the current directory.
        mov ah, 30h
        int 21h
        cmp al, 3
        jb .by_name
        mov es, [2Ch]
        xor di, di
        mov cx, 0FFFFh
        xor al, al
.env:   cmp [es:di], al
        je .env_end
        repne scasb
        jmp short .env
.env_end:
        add di, 3               ; the final NUL and the count word
        push ds
        push es
        pop ds
        mov dx, di
        mov ax, 3D00h
        int 21h
        pop ds
        push ds
        pop es
        jnc .opened
.by_name:
        mov dx, own_name
        mov ax, 3D00h
        int 21h
        jnc .opened
        mov dx, msg_noself
        jmp fail_archive
.opened:
        mov [V(in_handle)], ax
        mov ax, [first_header]
        mov [V(next_pos)], ax
        jmp next_entry

; ZF set when every byte of the entry has been produced.  Keeps AX.
out_done:
        push ax
        mov ax, [V(out_left)]
        or ax, [V(out_left + 2)]
        pop ax
        ret

msg_method: db " unknown method", 0

        pin_data 0xEC
first_header:
        dw 1945

; AL := the next byte of the entry's packed data; 0 once the data is used
; up, so a short stream reads as zero bits.  Keeps every other register.
fetch_byte:
        xor al, al
        cmp word [V(packed_left)], 0
        jne .take
        cmp word [V(packed_left + 2)], 0
        je .r
.take:  sub word [V(packed_left)], 1
        sbb word [V(packed_left + 2)], 0
        push si
        mov si, [V(buf_pos)]
        cmp si, [V(buf_end)]
        jb .have
        push bx
        push cx
        push dx
        mov dx, inbuf
        mov cx, INBUF_SIZE
        mov bx, [V(in_handle)]
        mov ah, 3Fh
        int 21h
        pop dx
        pop cx
        pop bx
        jc .fail
        or ax, ax
        jz .fail
        mov si, inbuf
        add ax, si
        mov [V(buf_end)], ax
.have:  lodsb
        mov [V(buf_pos)], si
        pop si
.r:     ret
.fail:  mov dx, msg_short
        jmp entry_fail

; CF := the next bit, most significant first.  Keeps every register.
get_bit:
        dec byte [V(bit_count)]
        jns .have
        push ax
        call fetch_byte
        mov [V(bit_byte)], al
        pop ax
        mov byte [V(bit_count)], 7
.have:  shl byte [V(bit_byte)], 1
        ret

; AX := the position (distance back minus 1) of the match just decoded:
; class 0 is 0, class j the bits 1 and j - 1 more.
decode_position:
        mov si, pos_table
        call decode
        cmp ax, 1
        jbe .r
        mov cx, ax
        dec cx
        mov al, 1
        jmp read_bits.more
.r:     ret

; wanted := AX; lengths[0 .. BX) := 0; DI := 0.  Keeps AX, BX, DX.
clear_lengths:
        mov [V(wanted)], ax
        push ax
        mov cx, bx
        mov di, lengths
        xor al, al
        rep stosb
        xor di, di
        pop ax
        ret

; AX := the next CX bits (0 to 16) as a number; CX ends 0.  From
; read_bits.more the bits are appended to AX.
read_bits:
        xor ax, ax
.more:  jcxz .r
.bit:   call get_bit
        rcl ax, 1
        loop .bit
.r:     ret

; --- One entry per round.  The stack is reset each time, so a failure deep
; in the decoder only has to jump back here (through entry_fail).
        pin 0x186 - 6
next_entry:
        mov sp, STACK_TOP
        call read_header
        pin 0x186
        call dir_path           ; full variant: the whole path, cleaned
; The next header follows this one and its data, whatever becomes of
; this entry.
        mov ax, [H(H_PACKED)]
        mov dx, [H(H_PACKED + 2)]
        mov [V(packed_left)], ax
        mov [V(packed_left + 2)], dx
        mov cl, [H(H_SIZE)]
        xor ch, ch
        inc cx
        inc cx
        add ax, cx
        adc dx, 0
        add [V(next_pos)], ax
        adc [V(next_pos + 2)], dx
        mov [V(entry_name)], si
        mov dx, indent
        call print_z
        mov dx, si
        call print_z
; Methods: "-qz0-" stored, "-qz4-" and "-qz5-" static Huffman blocks.
        mov dx, msg_method
        cmp word [H(H_METHOD)], '-q'
        jne .fail
        cmp byte [H(H_METHOD + 2)], 'z'
        jne .fail
        cmp byte [H(H_METHOD + 4)], '-'
        jne .fail
        mov al, [H(H_METHOD + 3)]
        cmp al, '0'
        je method_known
        cmp al, '4'
        je method_known
        cmp al, '5'
        je method_known
.fail:  jmp entry_fail

; (Helpers kept here, between the fixed calls.)

; CF set when AL begins a double-byte character (0x80-0x9F, 0xE0-0xFD).
is_lead:
        cmp al, 80h
        jb .no
        cmp al, 0A0h
        jb .r
        cmp al, 0E0h
        jb .no
        cmp al, 0FEh
.r:     ret
.no:    clc
        ret

msg_create: db " cannot create", 0

method_known:
        mov di, entry_vars      ; a fresh decoder and input buffer
        mov cx, entry_vars_end - entry_vars
        xor ax, ax
        rep stosb
        pin 0x20A
        call dir_make           ; full variant: the directories on the way
        mov ax, [H(H_ORIGINAL)]
        mov [V(out_left)], ax
        mov ax, [H(H_ORIGINAL + 2)]
        mov [V(out_left + 2)], ax
        mov dx, msg_dir_skipped
        pin 0x21E
        call dir_entry          ; full variant: an entry that is a directory
        test byte [H(H_ATTR)], 10h
        jnz next_entry.fail
        mov dx, [V(entry_name)]
        mov ax, 4300h           ; anything of that name there already?
        int 21h
        mov dx, msg_exists
        jnc next_entry.fail
        mov dx, [V(entry_name)]
        xor cx, cx
        mov ah, 3Ch
        int 21h
        mov dx, msg_create
        jc next_entry.fail
        mov [V(out_handle)], ax
        cmp byte [H(H_METHOD + 3)], '0'
        jne decode_data
.stored:
        call out_done
        jz finish_file
        call fetch_byte
        call put_byte
        jmp short .stored

; The window starts as spaces: a match in front of the first byte copies
; spaces.
decode_data:
        mov di, window
        mov cx, WINDOW_SIZE / 2
        mov ax, 2020h
        rep stosw
.symbol:
        call out_done
        jz finish_file
        call decode_symbol
        cmp ax, 256
        jb .literal
        sub ax, 253             ; match length 3 to 256
        push ax
        call decode_position
        mov dx, [V(wpos)]
        sub dx, ax
        dec dx
        pop cx
.copy:  and dx, WINDOW_MASK
        mov bx, dx
        mov al, [bx + window]
        inc dx
        call put_byte
        loop .copy
        jmp short .symbol
.literal:
        call put_byte
        jmp short .symbol

finish_file:
        call flush
        mov bx, [V(out_handle)]
        mov cx, [H(H_TIME)]
        mov dx, [H(H_TIME + 2)]
        mov ax, 5701h
        int 21h
        mov ah, 3Eh
        int 21h
        xor ax, ax
        mov [V(out_handle)], ax
        mov dx, msg_ok
        mov ax, [V(crc)]
        cmp ax, [V(want_crc)]
        je .report
        mov dx, msg_crc
        mov byte [V(errors)], 1 ; the file stays: every byte is there
.report:
        call print_line
        jmp next_entry

; An entry that fails: the message, the error noted, a half-made file
; removed, and on to the next entry.
entry_fail:
        call print_line
        mov byte [V(errors)], 1
        xor bx, bx
        xchg bx, [V(out_handle)]
        or bx, bx
        jz .next
        mov ah, 3Eh
        int 21h
        mov dx, [V(entry_name)]
        mov ah, 41h
        int 21h
.next:  jmp next_entry

; Reads the next level-0 header into hdr and its name into namebuf; SI :=
; the base name.  Ends the run at the end of the archive.
read_header:
        mov dx, [V(next_pos)]
        mov cx, [V(next_pos + 2)]
        mov bx, [V(in_handle)]
        mov ax, 4200h
        int 21h
        mov dx, hdr
        mov cx, 22
        mov ah, 3Fh
        int 21h
        jc broken
        cmp ax, 21              ; nothing more
        jb finished
        mov cl, [H(H_SIZE)]
        cmp cl, 20              ; the end byte 0, or no header
        jb finished
        cmp al, 22
        jb broken
        sub cx, 20              ; the rest of the base header (CH is 0)
        mov dx, hdr + 22
        mov ah, 3Fh
        int 21h
        jc broken
        cmp ax, cx
        jne broken
; The checksum covers bytes 2 to S + 1.
        lea si, [H(H_METHOD)]
        mov cl, [H(H_SIZE)]
        xor ah, ah
.sum:   lodsb
        add ah, al
        loop .sum
        cmp ah, [H(H_SUM)]
        je .sum_ok
        cmp byte [H(H_SIZE)], 1Ah    ; an end-of-file mark, not a header
        je finished
        jmp short broken
.sum_ok:
        mov bl, [H(H_NAMELEN)]
        xor bh, bh
        cmp byte [H(H_LEVEL)], bh
        jne broken
        lea ax, [bx + 22]
        mov cl, [H(H_SIZE)]     ; CH is 0 after the loop
        cmp cx, ax              ; a level-0 header carries the CRC
        jb broken
        mov ax, [bx + hdr + H_NAME]
        mov [V(want_crc)], ax
; The name: separators ('/', '\', 0xFF) become '\', a drive is dropped, a
; double-byte character is never taken apart.
        lea si, [H(H_NAME)]
        mov cx, bx
        mov di, namebuf
        cmp cl, 2
        jb .copy
        cmp byte [si + 1], ':'
        jne .copy
        inc si
        inc si
        dec cx
        dec cx
.copy:  mov bx, di              ; start of the base name
        jcxz .named
.char:  lodsb
        call is_lead
        jnc .single
        cmp cx, 1
        je .single
        stosb
        lodsb
        dec cx
        jmp short .put
.single:
        cmp al, '/'
        je .sep
        cmp al, '\'
        je .sep
        cmp al, 0FFh
        jne .put
.sep:   mov al, '\'
        stosb
        mov bx, di
        loop .char
        jmp short .named
.put:   stosb
        loop .char
.named: mov [di], ch            ; CX is 0: the NUL
        mov si, bx
        ret

broken:
        mov dx, msg_broken
fail_archive:
        call print_line
        mov al, 2
        jmp short quit

finished:
        mov dx, msg_done
        mov al, 0
        cmp [V(errors)], al
        je .last
        mov dx, msg_errors
        mov al, 1
.last:  call print_line
quit:   mov ah, 4Ch
        int 21h

; Stores AL in the window; the bytes past the original size are dropped,
; so damaged data never makes a file longer than its header says.
; Keeps every register.
put_byte:
        call out_done
        jz .r
        sub word [V(out_left)], 1
        sbb word [V(out_left + 2)], 0
        push bx
        mov bx, [V(wpos)]
        mov [bx + window], al
        inc bx
        mov [V(wpos)], bx
        cmp bh, WINDOW_SIZE >> 8
        pop bx
        jne .r
        call flush
.r:     ret

; --- Static Huffman blocks ---------------------------------------------------

; AX := the next symbol, reading a block head first when the block is done.
decode_symbol:
        cmp word [V(block_left)], 0
        jne .have
        mov cx, 16
        call read_bits
        mov [V(block_left)], ax ; 0 wraps below: 65536 symbols
        mov si, pre_table
        mov bx, PRE_SYMBOLS
        mov dx, 3               ; the zero run follows the third length
        mov cx, 5
        call read_short_lengths
        call read_symbol_lengths
        mov si, pos_table
        mov bx, POS_SYMBOLS
        xor dx, dx              ; no zero run
        mov cx, 4
        call read_short_lengths
.have:  dec word [V(block_left)]
        mov si, sym_table
        jmp decode

bad_table:
        mov dx, msg_bad
        jmp entry_fail

; AX := a count of CX bits, at most BX.  A count of 0 is followed by a
; single value below BX that every look-up in the table at SI yields; then
; the whole set is read and the caller's caller is returned to.
read_count:
        push cx
        call read_bits
        pop cx
        cmp ax, bx
        ja bad_table
        or ax, ax
        jnz .r
        call read_bits
        cmp ax, bx
        jae bad_table
        pop cx
        jmp set_constant
.r:     ret

; One set of short code lengths into the table at SI.  BX = alphabet
; size, DX = the count after which a 2-bit zero run follows (0: none),
; CX = width of the count and of the single value.
read_short_lengths:
        call read_count
        call clear_lengths
.next:  cmp di, [V(wanted)]
        jae .done
        mov cx, 3
        call read_bits
        cmp al, 7
        jne .store
.ones:  call get_bit            ; 7 and one more for every 1 bit
        jnc .store
        inc ax
        cmp al, 16
        ja bad_table
        jmp short .ones
.store: mov [di + lengths], al
        inc di
        cmp di, dx
        jne .next
        mov cx, 2
        call read_bits
        add di, ax
        cmp di, bx
        ja bad_table
        jmp short .next
.done:  mov cx, bx
        jmp build

; The symbol code's lengths, through the pre-code, into sym_table.
read_symbol_lengths:
        mov si, sym_table
        mov bx, SYMBOLS
        mov cx, 9
        call read_count
        call clear_lengths
.next:  cmp di, [V(wanted)]
        jae .done
        mov si, pre_table
        call decode
        sub ax, 2
        ja .length              ; 3 to 18: length 1 to 16
        je .long_run            ; 2: 20 to 531 zeros
        inc ax
        jz .run                 ; 1: 3 to 18 zeros
        mov ax, 1               ; 0: one zero
        jmp short .zeros
.run:   mov cx, 4
        call read_bits
        add al, 3
        jmp short .zeros
.long_run:
        mov cx, 9
        call read_bits
        add ax, 20
.zeros: add di, ax
        cmp di, bx
        ja bad_table
        jmp short .next
.length:
        mov [di + lengths], al
        inc di
        jmp short .next
.done:  mov si, sym_table
        mov cx, bx
        jmp build

; The canonical code of lengths[0 .. CX) into the table at SI.  The lengths
; must fill the code space exactly; all zero gives the constant symbol 0.
build:  push cx
        mov di, si
        mov cx, 17
        xor ax, ax
        rep stosw
        pop cx
        xor di, di
.count: mov bl, [di + lengths]
        xor bh, bh
        shl bx, 1
        inc word [bx + si + T_COUNT]
        inc di
        cmp di, cx
        jb .count
        xor ax, ax
        cmp [si + T_CONST], cx
        je set_constant         ; no code at all
        mov [si + T_CONST], ax
; Each length halves what is left of the code space (AX); it must end at
; 0 and never run short.  DX counts the slots: the first slot of a length
; follows those of the shorter ones.
        xor dx, dx
        inc ax
        mov bx, 2
.space: mov [bx + first_slot], dx
        add dx, [bx + si + T_COUNT]
        shl ax, 1
        sub ax, [bx + si + T_COUNT]
        jb bad_table
        inc bx
        inc bx
        cmp bl, 34
        jb .space
        or ax, ax
        jnz bad_table
        xor di, di
.place: mov bl, [di + lengths]
        xor bh, bh
        or bl, bl
        jz .skip
        shl bx, 1
        mov ax, [bx + first_slot]
        inc word [bx + first_slot]
        mov bx, ax
        shl bx, 1
        mov [bx + si + T_SYMS], di
.skip:  inc di
        cmp di, cx
        jb .place
        ret

; The table at SI yields AX for every look-up.
set_constant:
        mov word [si + T_CONST], 1
        mov [si + T_SYMS], ax
        ret

; AX := the next symbol of the code at SI, one bit at a time: a code of
; length L is a symbol when it lies below the first code of length L plus
; the number of codes of that length.  Keeps SI, BX, DI.
decode: mov ax, [si + T_SYMS]
        cmp word [si + T_CONST], 0
        jne .r
        push bx
        push di
        push si
        xor bx, bx              ; the code read so far
        xor dx, dx              ; the first code of this length
        xor di, di              ; the slot of that first code
        mov cx, 16
.bit:   inc si
        inc si
        call get_bit
        rcl bx, 1
        mov ax, bx
        sub ax, dx
        cmp ax, [si + T_COUNT]
        jb .found
        add di, [si + T_COUNT]
        add dx, [si + T_COUNT]
        shl dx, 1
        loop .bit
        jmp bad_table           ; cannot happen with a complete code
.found: add ax, di
        shl ax, 1
        pop si
        mov bx, ax
        mov ax, [bx + si + T_SYMS]
        pop di
        pop bx
.r:     ret

; Writes window[0 .. wpos) and runs the CRC over it.  Keeps every register.
flush:  push ax
        push bx
        push cx
        push dx
        push si
        mov cx, [V(wpos)]
        jcxz .r
        push cx
        mov si, window
        mov dx, [V(crc)]
.byte:  lodsb
        xor dl, al
        mov ah, 8
.bit:   shr dx, 1
        jnc .next
        xor dx, 0A001h          ; CRC-16, reflected
.next:  dec ah
        jnz .bit
        loop .byte
        mov [V(crc)], dx
        pop cx
        mov dx, window
        mov bx, [V(out_handle)]
        mov ah, 40h
        int 21h
        mov dx, msg_write
        jc .fail
        cmp ax, cx
        jne .fail
        mov word [V(wpos)], 0
.r:     pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret
.fail:  jmp entry_fail

; Writes the NUL-terminated text at DX, then (print_line) a line end, to
; standard output.  Keeps every register.
print_line:
        call print_z
        mov dx, crlf
print_z:
        push ax
        push bx
        push cx
        push di
        mov di, dx
        mov cx, 0FFFFh
        xor al, al
        repne scasb
        not cx
        dec cx
        mov bx, 1
        mov ah, 40h
        int 21h
        pop di
        pop cx
        pop bx
        pop ax
        ret

msg_crc:    db " CRC error", 0
msg_exists: db " exists, skipped", 0
msg_errors: db "Some files failed", 0
msg_write:  db " write error", 0
msg_bad:    db " bad data", 0
small_end:

; --- Directory support: the full variant only --------------------------------
        pin_data 0x644
dir_code:

; Directory searches use a transfer area of their own, away from the
; command tail.
dir_init:
        mov dx, dta
        mov ah, 1Ah
        int 21h
        ret

; SI := the stored path, rebuilt in namebuf without empty, "." and ".."
; components, so that it can neither climb out of the current directory
; nor start at a root.
dir_path:
        mov si, namebuf
        mov di, si
.part:  mov bx, si
.scan:  lodsb
        or al, al
        jz .end
        cmp al, '\'
        je .end
        call is_lead
        jnc .scan
        lodsb
        or al, al
        jnz .scan
.end:   mov ah, al              ; the terminator: 0 or '\'
        mov cx, si
        dec cx
        sub cx, bx
        jcxz .skip
        cmp byte [bx], '.'
        jne .keep
        cmp cx, 2
        ja .keep
        jb .skip
        cmp byte [bx + 1], '.'
        je .skip
.keep:  push si
        mov si, bx
        rep movsb
        pop si
        mov al, '\'
        stosb
.skip:  or ah, ah
        jnz .part
        cmp di, namebuf
        je .empty
        dec di
.empty: mov byte [di], 0
        mov si, namebuf
        ret

; Makes every directory on the way to the entry's file.
dir_make:
        mov si, [V(entry_name)]
.scan:  lodsb
        or al, al
        jz .r
        call is_lead
        jc .pair
        cmp al, '\'
        jne .scan
        mov byte [si - 1], 0
        call make_directory
        mov byte [si - 1], '\'
        jmp short .scan
.pair:  lodsb
        or al, al
        jnz .scan
.r:     ret

; An entry that stands for a directory makes that directory and no file.
dir_entry:
        test byte [H(H_ATTR)], 10h
        jz .r
        call make_directory
        mov dx, msg_dir_made
        call print_line
        jmp next_entry
.r:     ret

; Makes the directory named by entry_name unless one is there; something
; else of that name is an error.
make_directory:
        mov dx, [V(entry_name)]
        mov cx, 10h
        mov ah, 4Eh
        int 21h
        jc .make
        test byte [dta + 15h], 10h
        jnz .r
        jmp short .fail
.make:  mov dx, [V(entry_name)]
        mov ah, 39h
        int 21h
        jnc .r
.fail:  mov dx, msg_mkdir
        jmp entry_fail
.r:     ret

msg_mkdir:    db " directory cannot be made", 0
msg_dir_made: db " directory", 0
dir_end:

        pin_data 1913

; --- Memory behind the image -------------------------------------------------
absolute 0x100 + 1913 + 1
vars_start:
in_handle:   resw 1
out_handle:  resw 1             ; 0 while no file is open
next_pos:    resd 1
packed_left: resd 1
out_left:    resd 1
want_crc:    resw 1
entry_name:  resw 1
wanted:      resw 1
errors:      resb 1
bit_byte:    resb 1
entry_vars:                     ; cleared for every entry
crc:         resw 1
wpos:        resw 1
block_left:  resw 1
buf_pos:     resw 1
buf_end:     resw 1
bit_count:   resb 1
entry_vars_end:
vars_end:
hdr:         resb 258           ; S + 2 bytes at most
namebuf:     resb 256
dta:         resb 44
lengths:     resb SYMBOLS
first_slot:  resw 17
pre_table:   resb T_SYMS + 2 * PRE_SYMBOLS
pos_table:   resb T_SYMS + 2 * POS_SYMBOLS
sym_table:   resb T_SYMS + 2 * SYMBOLS
inbuf:       resb INBUF_SIZE
window:      resb WINDOW_SIZE
bss_end:

%if bss_end > STACK_TOP - 1024
  %error "the data does not leave room for the stack"
%endif
