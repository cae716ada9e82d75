#pragma once

// DXBC assembly text for tests: every directive, declaration and instruction
// the writer has.

namespace qel::gpu::testing {

// Every directive, declaration and instruction the writer has, in the
// disassembler's own form. Not a program any stage would run: it exercises
// the text.
inline constexpr const char* kCorpus = R"(.rdef version=0x43530501 flags=0x00102500 creator="QelGlue"
.rdef_type "float4" class=1 type=3 rows=1 columns=4 elements=0
.rdef_type "uint4" class=1 type=19 rows=1 columns=4 elements=2
.rdef_variable "values" offset=0 size=16 flags=2 type=0
.rdef_variable "masks" offset=16 size=32 flags=0 type=1
.rdef_cbuffer "constants" variables=0:2 size=48 flags=0 type=0
.rdef_binding "constants" input=0 return=0 dimension=0 samples=0 bind=0 count=1 flags=1 space=0 id=0
.rdef_binding "out" input=8 return=6 dimension=1 samples=0 bind=0 count=1 flags=0 space=0 id=0
.rdef_binding "samplers" input=3 return=0 dimension=0 samples=0 bind=0 count=0 flags=0 space=0 id=0
.isgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0xF
.element "SV_IsFrontFace" index=0 sv=9 type=1 reg=1 mask=0x1 rw=0x0
.osg5
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0 stream=1
.pcsg
.element "SV_TessFactor" index=2 sv=13 type=3 reg=2 mask=0x1 rw=0x0
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed | forceEarlyDepthStencil
dcl_constantbuffer CB0[0:0][3], immediateIndexed, space=0
dcl_constantbuffer CB1[1:1][256], dynamicIndexed, space=0
dcl_sampler S0[0:*], mode_default, space=0
dcl_sampler S1[3:3], mode_comparison, space=0
dcl_resource_raw T0[0:0], space=0
dcl_resource_texture2darray (float,float,float,float) T1[0:*], space=1
dcl_resource_texture3d (float,float,float,float) T2[0:*], space=2
dcl_resource_texturecube (float,float,float,float) T3[0:*], space=3
dcl_resource_texture2dms(4) (uint,uint,uint,uint) T4[5:5], space=0
dcl_resource_buffer (sint,snorm,unorm,mixed) T5[6:6], space=0
dcl_uav_raw U0[0:0], space=0
dcl_uav_raw U1[2:2], space=0, globallyCoherent
dcl_uav_typed_buffer (uint,uint,uint,uint) U2[1:1], space=0, rasterizerOrdered
dcl_input vThreadID.xyz
dcl_input vCoverage
dcl_input vDomain.xy
dcl_input vicp[3][0].x
dcl_input_sgv v0.x, vertex_id
dcl_input_siv v3[0].xyzw, position
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
dcl_input_ps_sgv v4.x, is_front_face
dcl_input_ps_siv linear noperspective sample v5.xyzw, position
dcl_output o0.xyzw
dcl_output oMask
dcl_output oDepth
dcl_output oDepthLE
dcl_output_sgv o3.x, primitive_id
dcl_output_siv o1.xyzw, position
dcl_output_siv o2.xy, clip_distance
dcl_temps 8
dcl_indexable_temp x0[16], 4
dcl_input_control_point_count 3
dcl_tessellator_domain domain_quad
dcl_thread_group 8, 4, 1
dcl_inputprimitive triangle
dcl_outputtopology trianglestrip
dcl_maxout 4
dcl_stream m0
add r0.x, r1.x, l(1.5)
add_sat r0.xy, -r1.xyxx, |r2.yxyy|
and r0.x, r1.x, l(0x00FF00FF)
break
breakc_nz r0.x
breakc_z r0.y
case l(3)
continue
continuec_z r1.w
cut
default
deriv_rtx r0.x, r1.x
deriv_rty r0.x, r1.x
discard_nz r0.x
div r0.x, r1.x, r2.x
dp2 r0.x, r1.xyxx, r2.xyxx
dp3 r0.x, r1.xyzx, r2.xyzx
dp4_sat r0.x, r1.xyzw, -|r2.xyzw|
else
emit
endif
endloop
endswitch
eq r0.x, r1.x, r2.x
exp r0.x, r1.x
frc r0.x, r1.x
ftoi r0.x, r1.x
ftou r0.x, r1.x
ge r0.x, r1.x, l(0.0)
iadd r0.x, r1.x, l(-1)
if_nz r0.x
if_z r0.z
ieq r0.x, r1.x, l(2)
ige r0.x, r1.x, l(2)
ilt r0.x, r1.x, l(2)
imad r0.x, r1.x, r2.x, l(7)
imax r0.x, r1.x, l(0)
imin r0.x, r1.x, l(65535)
imul null, r0.x, r1.x, r2.x
ine r0.x, r1.x, r2.x
ineg r0.x, r1.x
ishl r0.x, r1.x, l(31)
ishr r0.x, r1.x, l(1)
itof r0.x, r1.x
log r0.x, r1.x
loop
lt r0.x, r1.x, r2.x
mad r0.xyzw, r1.xyzw, r2.xyzw, l(0.5, -0.5, 1e+20, 0x7FC00000)
min r0.x, r1.x, r2.x
max r0.x, -r1.x, r1.x
mov r0.xy, l(1.0, 2.0, 0.0, 0.0)
mov r0.y, l(-0.0)
mov x0[r1.x + 3].xyzw, r2.xyzw
mov x0[r1.y].xyzw, r2.xyzw
mov r0.x, CB0[0][2].y
mov r0.x, CB1[1][r2.z + 4].w
mov o0.xyzw, v1.xyzw
mov oDepth, r0.x
mov oMask, l(0x0000000F)
mov r0.x, vCoverage.x
mov r0.xy, vicp[1][0].yxyy
movc r0.x, r1.x, r2.x, l(0.0)
mul r0.x, r1.x, r2.x
ne r0.x, r1.x, r2.x
nop
not r0.x, r1.x
or r0.x, r1.x, l(0x80000000)
ret
retc_nz r0.x
round_ne r0.x, r1.x
round_ni r0.x, r1.x
round_pi r0.x, r1.x
round_z r0.x, r1.x
rsq r0.x, r1.x
sample_l r0.xyzw, r1.xyxx, T1[0].xyzw, S0[0], l(0.0)
sample_d r0.xyzw, r1.xyzx, T2[0].xyzw, S0[0], r2.xyzx, r3.xyzx
sqrt r0.x, r1.x
switch r0.x
sincos r0.x, r1.y, r2.xyxx
udiv r0.x, r1.x, r2.x, r3.x
ult r0.x, r1.x, r2.x
uge r0.x, r1.x, r2.x
umul null, r0.x, r1.x, r2.x
umad r0.x, r1.x, r2.x, r3.x
umax r0.x, r1.x, r2.x
umin r0.x, r1.x, r2.x
ushr r0.x, r1.x, l(8)
utof r0.x, r1.x
xor r0.x, r1.x, r2.x
lod r0.x, r1.xyzw, T1[0].x, S0[0]
emit_stream m0
cut_stream m0
deriv_rtx_coarse r0.x, r1.x
deriv_rtx_fine r0.x, r1.x
deriv_rty_coarse r0.x, r1.x
deriv_rty_fine r0.x, r1.x
rcp r0.x, r1.x
f32tof16 r0.x, r1.x
f16tof32 r0.x, r1.x
countbits r0.x, r1.x
firstbit_hi r0.x, r1.x
firstbit_lo r0.x, r1.x
firstbit_shi r0.x, r1.x
ubfe r0.x, l(8), l(16), r1.x
ibfe r0.x, l(1), l(0), CB0[0][0].x
bfi r0.x, l(16), l(16), r1.x, r2.x
bfrev r0.x, r1.x
ld_uav_typed r0.xyzw, r1.x, U2[1].xyzw
store_uav_typed U2[1].xyzw, r1.x, r2.xyzw
ld_raw r0.xyzw, r1.x, T0[0].xyzw
store_raw U0[0].xy, r1.x, r2.xyxx
atomic_and U0[0], r1.x, r2.x
atomic_or U0[0], r1.x, l(1)
atomic_xor U0[0], r1.x, r2.x
atomic_cmp_store U0[0], r1.x, r2.x, r3.x
atomic_iadd U0[0], r1.x, l(-2)
atomic_imax U0[0], r1.x, r2.x
atomic_imin U0[0], r1.x, r2.x
atomic_umax U0[0], r1.x, r2.x
atomic_umin U0[0], r1.x, r2.x
comment "source map: \"quoted\"\n\\ end\x01\xC3"
.raw 0x020000FF, 0x12345678
.sfi0 0x0000000000001004
.stat
.chunk "XTRA" 0102030405060708
)";

}  // namespace qel::gpu::testing
