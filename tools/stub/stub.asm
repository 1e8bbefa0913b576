; The self-extractor's stub: a DOS program that opens its own executable,
; reads the level-0 entries stored behind the stub and extracts them into the
; current directory.
;
; Memory (one segment; CS = DS = ES = SS = the program segment prefix):
;   0x0000  PSP
;   0x0100  this image, 1913 bytes (the small variant loads only 1604)
;   0x0880  variables, tables, input buffer and the 16 KB window (bss below)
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
; What each entry gets: a line "  NAME" and one result.  An existing file is
; never touched: it is skipped with " exists, skipped" and counts as an
; error, since the user did not get every file.  A partly written file
; (bad compressed data, archive cut short, disk full) is deleted again.
;
; Exit status: 0 every entry extracted with a good CRC; 1 some entry was
; skipped or failed; 2 the archive itself could not be read (own file not
; found, broken header).

cpu 8086
bits 16
org 0x100

STACK_TOP     equ 0xFFFE
INBUF_SIZE    equ 4096
WINDOW_SIZE   equ 16384        ; positions reach 8191, so any power of two
WINDOW_MASK   equ WINDOW_SIZE - 1  ; of at least 8192 bytes serves

SYMBOLS       equ 510          ; literals 0-255, match lengths 3-256
PRE_SYMBOLS   equ 19
POS_SYMBOLS   equ 14

; A prefix-code table for the canonical decoder:
;   +0            1 when the code has no lengths: every look-up yields the
;                 constant symbol and reads no bits; else 0
;   +2 .. +33     count of codes of each length 1 to 16
;   +34           the symbols, by length and then by symbol value (the
;                 constant symbol in the first slot)
T_CONST       equ 0
T_COUNT       equ 0            ; count of length L at T_COUNT + 2 * L
T_SYMS        equ 34

; Entry header, level 0 (offsets from its first byte)
H_SIZE        equ 0            ; S: bytes after the first two
H_SUM         equ 1            ; checksum of bytes 2 .. S + 1
H_METHOD      equ 2
H_PACKED      equ 7
H_ORIGINAL    equ 11
H_TIME        equ 15           ; DOS time word, then date word
H_ATTR        equ 19
H_LEVEL       equ 20
H_NAMELEN     equ 21
H_NAME        equ 22           ; name, then the CRC-16 of the data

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
variant:
        db "L", 13, 10, 0
msg_ok:     db " OK", 13, 10, 0
msg_done:   db "Done.", 13, 10, 0
indent:     db "  ", 0
        pin_data 0x30
own_name:
        db "FILENAME.EXT", 0
msg_crc:    db " CRC error", 13, 10, 0
msg_exists: db " exists, skipped", 13, 10, 0
msg_method: db " unknown method, skipped", 13, 10, 0

start:
        mov sp, STACK_TOP
        cld
        mov di, vars_start      ; memory behind the image is not cleared
        mov cx, vars_end - vars_start
        xor ax, ax
        rep stosb
        mov dx, banner
        call print_z
        pin 0x86
        call dir_init

; Own file: DOS 3 and later put the full program path behind the
; environment strings, which holds even for a renamed executable; else the
; name the archiver wrote at 0x30, in the current directory.
        mov ah, 30h
        int 21h
        cmp al, 3
        jb .by_name
        mov es, [2Ch]
        xor di, di
        mov cx, 0FFFFh
        xor al, al
.env:   cmp byte [es:di], 0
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
        mov [in_handle], ax
        mov ax, [first_header]
        mov [next_pos], ax
        jmp short next_entry

        pin_data 0xEC
first_header:
        dw 1945

; --- One entry per round.  The stack is reset each time, so a failure deep
; in the decoder only has to jump back here (through entry_fail).
next_entry:
        mov sp, STACK_TOP
        mov dx, [next_pos]
        mov cx, [next_pos + 2]
        mov bx, [in_handle]
        mov ax, 4200h
        int 21h
        jc broken
        mov dx, hdr
        mov cx, 22
        mov ah, 3Fh
        int 21h
        jc broken
        cmp ax, 21              ; nothing more, or the end byte
        jb finished
        mov si, ax
        mov al, [hdr + H_SIZE]
        cmp al, 20
        jb finished
        cmp si, 22
        jb broken
        mov cl, al              ; the rest of the base header
        xor ch, ch
        sub cx, 20
        mov dx, hdr + 22
        mov ah, 3Fh
        int 21h
        jc broken
        cmp ax, cx
        jne broken
; The checksum covers bytes 2 to S + 1.
        mov si, hdr + 2
        mov cl, [hdr + H_SIZE]
        xor ch, ch
        xor ah, ah
.sum:   lodsb
        add ah, al
        loop .sum
        cmp ah, [hdr + H_SUM]
        je .sum_ok
        cmp byte [hdr + H_SIZE], 1Ah    ; an end-of-file mark, not a header
        je finished
        jmp broken
.sum_ok:
        cmp byte [hdr + H_LEVEL], 0
        jne broken
        mov bl, [hdr + H_NAMELEN]
        xor bh, bh
        lea ax, [bx + 22]
        mov cl, [hdr + H_SIZE]
        cmp cx, ax              ; a level-0 header carries its CRC
        jb broken
        mov ax, [hdr + H_NAME + bx]
        mov [want_crc], ax
; Where the next header begins: behind this header and its data.
        add cx, 2
        mov ax, [hdr + H_PACKED]
        mov dx, [hdr + H_PACKED + 2]
        mov [packed_left], ax
        mov [packed_left + 2], dx
        add ax, cx
        adc dx, 0
        add [next_pos], ax
        adc [next_pos + 2], dx
; The name: separators ('/', '\', 0xFF) become '\', a drive is dropped, a
; double-byte character is never taken apart.
        mov si, hdr + H_NAME
        mov cx, bx
        mov di, namebuf
        cmp cx, 2
        jb .copy
        cmp byte [si + 1], ':'
        jne .copy
        add si, 2
        sub cx, 2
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
.named: mov byte [di], 0
        mov si, bx
        pin 0x186
        call dir_path           ; full variant: the whole path, cleaned
        mov [entry_name], si
        mov dx, indent
        call print_z
        mov dx, si
        call print_z
; Methods: "-qz0-" stored, "-qz4-" and "-qz5-" static Huffman blocks.
        mov dx, msg_method
        cmp word [hdr + H_METHOD], '-q'
        jne entry_fail
        cmp byte [hdr + H_METHOD + 2], 'z'
        jne entry_fail
        cmp byte [hdr + H_METHOD + 4], '-'
        jne entry_fail
        mov al, [hdr + H_METHOD + 3]
        cmp al, '0'
        je .method_ok
        cmp al, '4'
        je .method_ok
        cmp al, '5'
        jne entry_fail
.method_ok:
        mov [method], al
        pin 0x20A
        call dir_make           ; full variant: the directories on the way
        mov ax, [hdr + H_ORIGINAL]
        mov [out_left], ax
        mov ax, [hdr + H_ORIGINAL + 2]
        mov [out_left + 2], ax
        pin 0x21E
        call dir_entry          ; full variant: an entry that is a directory
        test byte [hdr + H_ATTR], 10h
        mov dx, msg_dir_skipped
        jnz entry_fail
        mov dx, [entry_name]
        mov ax, 4300h           ; anything of that name already there?
        int 21h
        mov dx, msg_exists
        jnc entry_fail
        mov dx, [entry_name]
        xor cx, cx
        mov ah, 3Ch
        int 21h
        mov dx, msg_create
        jc entry_fail
        mov [out_handle], ax

        xor ax, ax
        mov [wpos], ax
        mov [crc], ax
        mov [block_left], ax
        mov [bit_count], al
        mov [buf_pos], ax
        mov [buf_end], ax
        cmp byte [method], '0'
        jne decode_data
.stored:
        call out_done
        jz finish_file
        call fetch_byte
        call put_byte
        jmp short .stored

; Window fill: matches in front of the first byte copy spaces.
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
        mov dx, [wpos]
        sub dx, ax
        dec dx
        and dx, WINDOW_MASK
        pop cx
.copy:  mov bx, dx
        mov al, [window + bx]
        inc dx
        and dx, WINDOW_MASK
        call put_byte
        loop .copy
        jmp short .symbol
.literal:
        call put_byte
        jmp short .symbol

finish_file:
        call flush
        mov bx, [out_handle]
        mov cx, [hdr + H_TIME]
        mov dx, [hdr + H_TIME + 2]
        mov ax, 5701h
        int 21h
        mov ah, 3Eh
        int 21h
        mov word [out_handle], 0
        mov dx, msg_ok
        mov ax, [crc]
        cmp ax, [want_crc]
        je .report
        mov dx, msg_crc
        mov byte [errors], 1    ; the file stays: every byte is there
.report:
        call print_z
        jmp next_entry

; An entry that fails: the message, the error noted, a half-made file
; removed, and on to the next entry.
entry_fail:
        call print_z
        mov byte [errors], 1
        mov bx, [out_handle]
        or bx, bx
        jz .next
        mov ah, 3Eh
        int 21h
        mov dx, [entry_name]
        mov ah, 41h
        int 21h
        mov word [out_handle], 0
.next:  jmp next_entry

broken:
        mov dx, msg_broken
fail_archive:
        call print_z
        mov al, 2
        jmp short quit

finished:
        mov bx, [in_handle]
        mov ah, 3Eh
        int 21h
        mov dx, msg_done
        mov al, 0
        cmp [errors], al
        je .last
        mov dx, msg_errors
        mov al, 1
.last:  call print_z
quit:   mov ah, 4Ch
        int 21h

; ZF set when every byte of the entry has been produced.
out_done:
        mov ax, [out_left]
        or ax, [out_left + 2]
        ret

; Stores AL in the window; the bytes past the original size are dropped,
; so damaged data never makes a file longer than its header says.
; Keeps every register.
put_byte:
        push ax
        mov ax, [out_left]
        or ax, [out_left + 2]
        pop ax
        jz .r
        sub word [out_left], 1
        sbb word [out_left + 2], 0
        push bx
        mov bx, [wpos]
        mov [window + bx], al
        inc bx
        mov [wpos], bx
        pop bx
        cmp word [wpos], WINDOW_SIZE
        jne .r
        call flush
.r:     ret

; Writes window[0 .. wpos) and runs the CRC over it.  Keeps every register.
flush:  push ax
        push bx
        push cx
        push dx
        push si
        mov cx, [wpos]
        jcxz .r
        mov si, window
        mov dx, [crc]
.byte:  lodsb
        xor dl, al
        mov ah, 8
.bit:   shr dx, 1
        jnc .next
        xor dx, 0A001h          ; CRC-16, reflected
.next:  dec ah
        jnz .bit
        loop .byte
        mov [crc], dx
        mov dx, window
        mov cx, [wpos]
        mov bx, [out_handle]
        mov ah, 40h
        int 21h
        mov dx, msg_write
        jc entry_fail
        cmp ax, cx
        jne entry_fail
        mov word [wpos], 0
.r:     pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret

; AL := the next byte of the entry's packed data; 0 once the data is used
; up, so a short stream reads as zero bits.  Keeps every other register.
fetch_byte:
        xor al, al
        cmp word [packed_left], 0
        jne .take
        cmp word [packed_left + 2], 0
        je .r
.take:  sub word [packed_left], 1
        sbb word [packed_left + 2], 0
        push si
        mov si, [buf_pos]
        cmp si, [buf_end]
        jb .have
        push bx
        push cx
        push dx
        mov dx, inbuf
        mov cx, INBUF_SIZE
        mov bx, [in_handle]
        mov ah, 3Fh
        int 21h
        pop dx
        pop cx
        pop bx
        jc .short
        or ax, ax
        jz .short
        mov si, inbuf
        add ax, si
        mov [buf_end], ax
.have:  lodsb
        mov [buf_pos], si
        pop si
.r:     ret
.short: mov dx, msg_short
        jmp entry_fail

; CF := the next bit, most significant first.  Keeps every register.
get_bit:
        dec byte [bit_count]
        jns .have
        push ax
        call fetch_byte
        mov [bit_byte], al
        pop ax
        mov byte [bit_count], 7
.have:  shl byte [bit_byte], 1
        ret

; AX := the next CX bits (0 to 16) as a number; CX ends 0.
read_bits:
        xor ax, ax
        jcxz .r
.bit:   call get_bit
        rcl ax, 1
        loop .bit
.r:     ret

; CF set when AL begins a double-byte character.
is_lead:
        cmp al, 80h
        jb .no
        cmp al, 0A0h
        jb .yes
        cmp al, 0E0h
        jb .no
        cmp al, 0FEh            ; 0xE0 to 0xFD: CF set
        ret
.yes:   stc
        ret
.no:    clc
        ret

; --- Static Huffman blocks ---------------------------------------------------

; AX := the next symbol, reading a block head first when the block is done.
decode_symbol:
        cmp word [block_left], 0
        jne .have
        mov cx, 16
        call read_bits
        mov [block_left], ax    ; 0 wraps below: 65536 symbols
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
.have:  dec word [block_left]
        mov si, sym_table
        jmp decode

; AX := the position (distance back minus 1) of the match just decoded.
decode_position:
        mov si, pos_table
        call decode
        cmp ax, 1
        jbe .r                  ; classes 0 and 1 are positions 0 and 1
        mov cx, ax
        dec cx
        push cx
        call read_bits
        pop cx
        mov dx, 1
        shl dx, cl
        add ax, dx
.r:     ret

; One set of short code lengths into the table at SI.
; BX = alphabet size, DX = index after which a 2-bit zero run follows
; (0: none), CX = width of the count.
read_short_lengths:
        push cx
        call read_bits
        pop cx
        cmp ax, bx
        ja bad_table
        or ax, ax
        jnz .list
        call read_bits          ; the single value
        cmp ax, bx
        jae bad_table
        jmp set_constant
.list:  mov bp, ax
        call clear_lengths
.next:  cmp di, bp
        jae .done
        mov cx, 3
        call read_bits
        cmp al, 7
        jne .store
.ones:  call get_bit            ; 7 and one more for every 1 bit
        jnc .store
        inc ax
        cmp ax, 16
        ja bad_table
        jmp short .ones
.store: mov [lengths + di], al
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
        mov cx, 9
        call read_bits
        cmp ax, SYMBOLS
        ja bad_table
        or ax, ax
        jnz .list
        mov cx, 9
        call read_bits
        cmp ax, SYMBOLS
        jae bad_table
        mov si, sym_table
        jmp set_constant
.list:  mov bp, ax
        mov bx, SYMBOLS
        call clear_lengths
.next:  cmp di, bp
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
        add ax, 3
        jmp short .zeros
.long_run:
        mov cx, 9
        call read_bits
        add ax, 20
.zeros: add di, ax
        cmp di, SYMBOLS
        ja bad_table
        jmp short .next
.length:
        mov [lengths + di], al
        inc di
        jmp short .next
.done:  mov si, sym_table
        mov cx, SYMBOLS
        jmp build

; lengths[0 .. BX) := 0; DI := 0.  Keeps AX, BX, DX.
clear_lengths:
        push ax
        mov cx, bx
        mov di, lengths
        xor al, al
        rep stosb
        xor di, di
        pop ax
        ret

; The canonical code of lengths[0 .. CX) into the table at SI.  The lengths
; must fill the code space exactly; all zero gives the constant symbol 0.
build:  push cx
        mov di, si
        mov cx, 17
        xor ax, ax
        rep stosw
        pop cx
        xor bx, bx
.count: mov al, [lengths + bx]
        cbw
        mov di, ax
        shl di, 1
        inc word [si + T_COUNT + di]
        inc bx
        cmp bx, cx
        jb .count
        xor ax, ax
        cmp [si + T_CONST], cx
        je set_constant         ; no code at all
        mov [si + T_CONST], ax
; Each length halves what is left of the code space; it must end at 0 and
; never run short.
        inc ax
        mov di, 2
.space: shl ax, 1
        sub ax, [si + T_COUNT + di]
        jb bad_table
        add di, 2
        cmp di, 34
        jb .space
        or ax, ax
        jnz bad_table
; First slot of each length, then the symbols in order.
        mov di, 2
.first: mov [first_slot + di], ax
        add ax, [si + T_COUNT + di]
        add di, 2
        cmp di, 34
        jb .first
        xor bx, bx
.place: mov al, [lengths + bx]
        cbw
        or ax, ax
        jz .skip
        mov di, ax
        shl di, 1
        mov ax, [first_slot + di]
        inc word [first_slot + di]
        mov di, ax
        shl di, 1
        mov [si + T_SYMS + di], bx
.skip:  inc bx
        cmp bx, cx
        jb .place
        ret

; The table at SI yields AX for every look-up.
set_constant:
        mov word [si + T_CONST], 1
        mov [si + T_SYMS], ax
        ret

; AX := the next symbol of the code at SI, one bit at a time: a code of
; length L is a symbol when it lies below the first code of length L plus
; the number of codes of that length.  Keeps SI, BX, DX, DI, BP.
decode: mov ax, [si + T_SYMS]
        cmp word [si + T_CONST], 0
        jne .r
        push bx
        push dx
        push di
        push si
        xor bx, bx              ; the code read so far
        xor dx, dx              ; first code of this length
        xor di, di              ; slot of that first code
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
        jmp short bad_table     ; cannot happen with a complete code
.found: add di, ax
        shl di, 1
        pop si
        mov ax, [si + T_SYMS + di]
        pop di
        pop dx
        pop bx
.r:     ret

bad_table:
        mov dx, msg_bad
        jmp entry_fail

; Writes the NUL-terminated text at DX to standard output.  Keeps every
; register.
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

msg_noself: db "Cannot open the self-extractor's own file", 13, 10, 0
msg_broken: db "The archive is broken", 13, 10, 0
msg_errors: db "Not every file was extracted", 13, 10, 0
msg_create: db " cannot be created", 13, 10, 0
msg_write:  db " write error (disk full?)", 13, 10, 0
msg_bad:    db " bad compressed data", 13, 10, 0
msg_short:  db " archive ends early", 13, 10, 0
msg_dir_skipped:
            db " is a directory, skipped", 13, 10, 0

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
        mov si, [entry_name]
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
        test byte [hdr + H_ATTR], 10h
        jz .r
        call make_directory
        mov dx, msg_dir_made
        call print_z
        jmp next_entry
.r:     ret

; Makes the directory named by entry_name unless it exists; something else
; of that name is an error.
make_directory:
        mov dx, [entry_name]
        mov cx, 10h
        mov ah, 4Eh
        int 21h
        jc .make
        test byte [dta + 15h], 10h
        jnz .r
        jmp short .fail
.make:  mov dx, [entry_name]
        mov ah, 39h
        int 21h
        jnc .r
.fail:  mov dx, msg_mkdir
        jmp entry_fail
.r:     ret

msg_mkdir:    db " directory cannot be made", 13, 10, 0
msg_dir_made: db " directory", 13, 10, 0

        pin_data 1913
image_end:

; --- Memory behind the image -------------------------------------------------
absolute 0x100 + 1913
        alignb 2
vars_start:
in_handle:   resw 1
out_handle:  resw 1             ; 0 while no file is open
next_pos:    resd 1
packed_left: resd 1
out_left:    resd 1
want_crc:    resw 1
crc:         resw 1
wpos:        resw 1
block_left:  resw 1
buf_pos:     resw 1
buf_end:     resw 1
entry_name:  resw 1
errors:      resb 1
method:      resb 1
bit_byte:    resb 1
bit_count:   resb 1
vars_end:
hdr:         resb 258           ; S + 2 bytes at most
namebuf:     resb 256
dta:         resb 44
lengths:     resb SYMBOLS
        alignb 2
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
