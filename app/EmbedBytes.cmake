# Writes the bytes of file IN to OUT as a comma-separated list of hexadecimal literals, for
# inclusion into an array initialiser: cmake -DIN=... -DOUT=... -P EmbedBytes.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes to a line.
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "${bytes}\n")
