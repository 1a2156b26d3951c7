# The listing, row by row: address, length, bytes, file:line, text and comment, one row per item
# (an instruction, or one literal word of a data line), and a line with each label before the
# item at its address.
source "$2/tests/tool/fixtures/common.bash"

expect_rc 0 "$ZARN" asm listing.zsm --listing listing.txt
same listing.txt "$(cat <<'EOF_LISTING'
0000  4  5c 01 34 12        listing.zsm:2  s1 :hs= 0x1234                    // half-word literal
0004  1  01                 listing.zsm:3  hlt
@data:
0005  2  07 00              listing.zsm:4  mem[1] :h= 0x7                    // two half words
0007  2  00 01              listing.zsm:4  mem[1] :h= 0x100
EOF_LISTING
)"

# "-" is standard output, after the report.
expect_rc 0 "$ZARN" asm listing.zsm --listing -
tail -n 5 out.txt >tail.txt
same tail.txt "$(cat listing.txt)"
