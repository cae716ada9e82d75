// Each sample's own coordinates as a float: 1 + x + 1024 y + 2^20 sample,
// exact below 2^24. Reading the sample index runs it once per sample.
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x3
.element "SV_SampleIndex" index=0 sv=10 type=1 reg=1 mask=0x1 rw=0x1
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0xE
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps_sgv v1.x, sample_index
dcl_output o0.x
dcl_temps 1
ftou r0.xy, v0.xyxx
imad r0.x, r0.y, l(1024), r0.x
imad r0.x, v1.x, l(1048576), r0.x
iadd r0.x, r0.x, l(1)
utof o0.x, r0.x
ret
.stat
