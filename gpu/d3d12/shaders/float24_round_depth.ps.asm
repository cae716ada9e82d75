// The depth of draws without a pixel shader into a float24 depth buffer,
// rounded: d = saturate(2 z) rounded to the nearest 24-bit float (4-bit
// exponent, 20-bit mantissa, ties to even, denormals below 2^-14 in steps of
// 2^-34), written halved. The inputs match the outputs of translated vertex
// shaders; only the position's z is read.
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "TEXCOORD" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
.element "TEXCOORD" index=2 sv=0 type=3 reg=2 mask=0xF rw=0x0
.element "TEXCOORD" index=3 sv=0 type=3 reg=3 mask=0xF rw=0x0
.element "TEXCOORD" index=4 sv=0 type=3 reg=4 mask=0xF rw=0x0
.element "TEXCOORD" index=5 sv=0 type=3 reg=5 mask=0xF rw=0x0
.element "TEXCOORD" index=6 sv=0 type=3 reg=6 mask=0xF rw=0x0
.element "TEXCOORD" index=7 sv=0 type=3 reg=7 mask=0xF rw=0x0
.element "TEXCOORD" index=8 sv=0 type=3 reg=8 mask=0xF rw=0x0
.element "TEXCOORD" index=9 sv=0 type=3 reg=9 mask=0xF rw=0x0
.element "TEXCOORD" index=10 sv=0 type=3 reg=10 mask=0xF rw=0x0
.element "TEXCOORD" index=11 sv=0 type=3 reg=11 mask=0xF rw=0x0
.element "TEXCOORD" index=12 sv=0 type=3 reg=12 mask=0xF rw=0x0
.element "TEXCOORD" index=13 sv=0 type=3 reg=13 mask=0xF rw=0x0
.element "TEXCOORD" index=14 sv=0 type=3 reg=14 mask=0xF rw=0x0
.element "TEXCOORD" index=15 sv=0 type=3 reg=15 mask=0xF rw=0x0
.element "TEXCOORD" index=16 sv=0 type=3 reg=16 mask=0xF rw=0x0
.element "SV_Position" index=0 sv=1 type=3 reg=17 mask=0xF rw=0x4
.osgn
.element "SV_Depth" index=0 sv=0 type=3 reg=0xFFFFFFFF mask=0x1 rw=0xE
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps_siv linear noperspective v17.z, position
dcl_output oDepth
dcl_temps 1
mul_sat r0.x, v17.z, l(2.0)
// From 2^-34 on, keep the bits of a multiple of 2^-34 or, from 2^-14 on, of a
// 20-bit mantissa: n = max(3, 116 - exponent) low bits go, rounded to even.
uge r0.y, r0.x, l(0x2E800000)
if_nz r0.y
ushr r0.y, r0.x, l(23)
iadd r0.y, l(116), -r0.y
imax r0.y, r0.y, l(3)
iadd r0.z, r0.y, l(-1)
ishl r0.z, l(1), r0.z
iadd r0.z, r0.z, l(-1)
ushr r0.w, r0.x, r0.y
and r0.w, r0.w, l(1)
iadd r0.x, r0.x, r0.z
iadd r0.x, r0.x, r0.w
bfi r0.x, r0.y, l(0), l(0), r0.x
else
// Below 2^-34: 2^-34 when above its half, else 0 (a tie goes to 0).
ult r0.y, l(0x2E000000), r0.x
and r0.x, r0.y, l(0x2E800000)
endif
mul oDepth, r0.x, l(0.5)
ret
.stat
