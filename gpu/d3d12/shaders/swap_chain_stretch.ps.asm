// The swap chain's stretch of a back buffer into an image of another size:
// t0 sampled with s0 (linear, clamping) at the pixel's center times b0.xy,
// the inverse of the image's size, so that the whole buffer fills the whole
// image, filtered bilinearly.
.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x3
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
ps_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
dcl_sampler S0[0:0], mode_default, space=0
dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0
dcl_input_ps_siv linear noperspective v0.xy, position
dcl_output o0.xyzw
dcl_temps 1
mul r0.xy, v0.xyxx, CB0[0][0].xyxx
sample_l o0.xyzw, r0.xyxx, T0[0].xyzw, S0[0], l(0.0)
ret
.stat
