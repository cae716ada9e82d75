/*
 * Holds shader programs as constant text that a test hands to the assembler; the resulting
 * container can then be read back and disassembled. The damage tests take their input from the
 * first entry: they assemble it, cut the container at each byte length and the text at every third
 * character, and apply thousands of random changes to both. That entry must therefore assemble
 * without error, and its length sets how long those tests run. Nothing here runs code or keeps
 * mutable state, so tests can share the table in any order.
 */
#pragma once

// DXBC assembly text for tests, in the disassembler's own form: programs of
// each stage that together hold every directive, declaration and
// instruction the writer has, each one a container vkd3d accepts.

namespace qel::gpu::testing {

// A plain aggregate, so table entries are written as brace lists and the table can be constexpr.
// Both pointers refer to string literals, which live as long as the process, so nobody frees them
// and a string_view over the text stays valid. An entry that gives just a name and a text gets
// vkd3d_accepts = true from the default initializer; an entry opts out with a third value, as the
// umad program does with false. Keep that member last, or the two-value entries no longer
// initialize the right fields.
struct DXBCCorpusProgram {
  const char* name;
  const char* text;
  // False where vkd3d 1.2 (Debian 12) does not know an instruction.
  bool vkd3d_accepts = true;
};

// Users index this table, so the compute program must stay at position 0; add new programs further
// down. The texts are raw strings: backslash escapes in the comment instruction reach the
// assembler unprocessed, and a closing parenthesis followed by a quote would end the literal
// early. Numbers within a program must agree. In the compute program, masks is two 16-byte
// elements at offset 16, so the buffer is 16 + 32 = 48 bytes, which is the three registers of
// CB0[0:0][3]. In output signatures rw is the complement of mask: clip distance writes xy, so mask
// 0x3 goes with rw 0xC.
inline constexpr DXBCCorpusProgram kCorpus[] = {
    {"compute", R"(.rdef version=0x43530501 flags=0x00102500 creator="QelGlue"
.rdef_type "float4" class=1 type=3 rows=1 columns=4 elements=0
.rdef_type "uint4" class=1 type=19 rows=1 columns=4 elements=2
.rdef_variable "values" offset=0 size=16 flags=2 type=0
.rdef_variable "masks" offset=16 size=32 flags=0 type=1
.rdef_cbuffer "constants" variables=0:2 size=48 flags=0 type=0
.rdef_binding "constants" input=0 return=0 dimension=0 samples=0 bind=0 count=1 flags=1 space=0 id=0
.rdef_binding "out" input=8 return=6 dimension=1 samples=0 bind=0 count=1 flags=0 space=0 id=0
.rdef_binding "samplers" input=3 return=0 dimension=0 samples=0 bind=0 count=0 flags=0 space=0 id=0
.isgn
.osgn
cs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB0[0:0][3], immediateIndexed, space=0
dcl_constantbuffer CB1[1:1][256], dynamicIndexed, space=0
dcl_sampler S0[0:*], mode_default, space=0
dcl_sampler S1[3:3], mode_comparison, space=0
dcl_resource_raw T0[0:0], space=0
dcl_resource_texture2darray (float,float,float,float) T1[0:*], space=1
dcl_resource_texture3d (float,float,float,float) T2[0:*], space=2
dcl_resource_texturecube (float,float,float,float) T3[0:*], space=3
dcl_resource_texture2dms(4) (uint,uint,uint,uint) T4[5:5], space=0
dcl_resource_buffer (sint,sint,sint,sint) T5[6:6], space=0
dcl_uav_raw U0[0:0], space=0
dcl_uav_raw U1[2:2], space=0, globallyCoherent
dcl_uav_typed_buffer (uint,uint,uint,uint) U2[1:1], space=0
dcl_input vThreadID.xyz
dcl_temps 8
dcl_indexable_temp x0[16], 4
dcl_thread_group 8, 4, 1
utof r0.xyz, vThreadID.xyzx
add r0.x, r1.x, l(1.5)
add_sat r0.xy, -r1.xyxx, |r2.yxyy|
and r0.x, r1.x, l(0x00FF00FF)
div r0.x, r1.x, r2.x
dp2 r0.x, r1.xyxx, r2.xyxx
dp3 r0.x, r1.xyzx, r2.xyzx
dp4_sat r0.x, r1.xyzw, -|r2.xyzw|
eq r0.x, r1.x, r2.x
exp r0.x, r1.x
frc r0.x, r1.x
ftoi r0.x, r1.x
ftou r0.x, r1.x
ge r0.x, r1.x, l(0.0)
iadd r0.x, r1.x, l(-1)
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
movc r0.x, r1.x, r2.x, l(0.0)
mul r0.x, r1.x, r2.x
ne r0.x, r1.x, r2.x
nop
not r0.x, r1.x
or r0.x, r1.x, l(0x80000000)
round_ne r0.x, r1.x
round_ni r0.x, r1.x
round_pi r0.x, r1.x
round_z r0.x, r1.x
rsq r0.x, r1.x
sample_l r0.xyzw, r1.xyzx, T1[0].xyzw, S0[0], l(0.0)
sample_d r0.xyzw, r1.xyzx, T2[0].xyzw, S0[0], r2.xyzx, r3.xyzx
sqrt r0.x, r1.x
sincos r0.x, r1.y, r2.xyxx
udiv r0.x, r1.x, r2.x, r3.x
ult r0.x, r1.x, r2.x
uge r0.x, r1.x, r2.x
umul null, r0.x, r1.x, r2.x
umax r0.x, r1.x, r2.x
umin r0.x, r1.x, r2.x
ushr r0.x, r1.x, l(8)
utof r0.x, r1.x
xor r0.x, r1.x, r2.x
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
ld r0.xyzw, r1.xyzw, T5[6].xyzw
ld_ms r0.xyzw, r1.xyzw, T4[5].xyzw, r2.x
store_raw U0[0].xy, r1.x, r2.xyxx
atomic_and U0[0], r1.x, r2.x
atomic_or U0[0], r1.x, l(1)
atomic_xor U0[0], r1.x, r2.x
atomic_cmp_store U0[0], r1.x, r2.x, r3.x
atomic_iadd U1[2], r1.x, l(-2)
atomic_imax U0[0], r1.x, r2.x
atomic_imin U0[0], r1.x, r2.x
atomic_umax U0[0], r1.x, r2.x
atomic_umin U0[0], r1.x, r2.x
loop
breakc_nz r0.x
breakc_z r0.y
continuec_z r1.w
if_nz r0.z
break
else
continue
endif
endloop
switch r0.x
case l(3)
mov r1.x, l(2.0)
break
default
break
endswitch
if_z r0.z
retc_nz r0.x
endif
comment "source map: \"quoted\"\n\\ end\x01\xC3"
.raw 0x00001035, 0x00000003, 0x12345678
ret
.sfi0 0x0000000000000004
.stat
.chunk "XTRA" 0102030405060708
)"},
    {"pixel", R"(.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x3
.element "TEXCOORD" index=0 sv=0 type=3 reg=1 mask=0xF rw=0xF
.element "TEXCOORD" index=1 sv=0 type=3 reg=2 mask=0x3 rw=0x3
.element "SV_IsFrontFace" index=0 sv=9 type=1 reg=3 mask=0x1 rw=0x1
.element "SV_SampleIndex" index=0 sv=10 type=1 reg=3 mask=0x2 rw=0x2
.osgn
.element "SV_Target" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "SV_Coverage" index=0 sv=0 type=1 reg=0xFFFFFFFF mask=0x1 rw=0xE
.element "SV_Depth" index=0 sv=0 type=3 reg=0xFFFFFFFF mask=0x1 rw=0xE
ps_5_1
dcl_globalFlags refactoringAllowed | forceEarlyDepthStencil
dcl_sampler S0[0:0], mode_default, space=0
dcl_resource_texture2darray (float,float,float,float) T0[0:0], space=0
dcl_uav_typed_buffer (uint,uint,uint,uint) U0[1:1], space=0, rasterizerOrdered
dcl_input_ps_siv linear noperspective sample v0.xy, position
dcl_input_ps linear v1.xyzw
dcl_input_ps linear noperspective centroid v2.xy
dcl_input_ps_sgv v3.x, is_front_face
dcl_input_ps_sgv v3.y, sample_index
dcl_input vCoverage
dcl_output o0.xyzw
dcl_output oMask
dcl_output oDepth
dcl_temps 4
deriv_rtx r0.x, v1.x
deriv_rty r0.y, v1.y
deriv_rtx_coarse r0.x, v1.x
deriv_rtx_fine r0.x, v1.x
deriv_rty_coarse r0.x, v1.x
deriv_rty_fine r0.x, v1.x
lod r1.x, v1.xyzw, T0[0].x, S0[0]
discard_nz v3.x
mov r0.x, vCoverage.x
mov r2.xy, v2.xyxx
ld_uav_typed r3.xyzw, r0.x, U0[1].xyzw
store_uav_typed U0[1].xyzw, r0.x, r3.xyzw
mov o0.xyzw, v1.xyzw
mov oDepth, v0.x
mov oMask, l(0x0000000F)
ret
)"},
    {"vertex", R"(.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
.element "SV_ClipDistance" index=0 sv=2 type=3 reg=1 mask=0x3 rw=0xC
.element "TEXCOORD" index=0 sv=0 type=3 reg=2 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.xy, clip_distance
dcl_output o2.xyzw
dcl_temps 1
utof r0.x, v0.x
mov o0.xyzw, r0.x
mov o1.xy, l(1.0, -1.0, 0.0, 0.0)
mov o2.xyzw, l(0.25)
ret
)"},
    {"geometry", R"(.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0xF
.osg5
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0 stream=0
.element "SV_PrimitiveID" index=0 sv=7 type=1 reg=1 mask=0x1 rw=0xE stream=0
gs_5_1
dcl_globalFlags refactoringAllowed
dcl_input_siv v3[0].xyzw, position
dcl_inputprimitive triangle
dcl_stream m0
dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position
dcl_output_siv o1.x, primitive_id
dcl_maxout 4
mov o0.xyzw, v0[0].xyzw
mov o1.x, l(0.0)
emit_stream m0
mov o0.xyzw, v1[0].xyzw
mov o1.x, l(0.0)
emit_stream m0
cut_stream m0
ret
)"},
    {"geometry without streams", R"(.isgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0xF
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
gs_5_1
dcl_input_siv v1[0].xyzw, position
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_maxout 1
mov o0.xyzw, v0[0].xyzw
emit
cut
ret
)"},
    {"domain", R"(.isgn
.element "XEVERTEXID" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0x1
.pcsg
.element "SV_TessFactor" index=0 sv=13 type=3 reg=0 mask=0x1 rw=0x0
.element "SV_TessFactor" index=1 sv=13 type=3 reg=1 mask=0x1 rw=0x0
.element "SV_TessFactor" index=2 sv=13 type=3 reg=2 mask=0x1 rw=0x0
.element "SV_InsideTessFactor" index=0 sv=14 type=3 reg=3 mask=0x1 rw=0x0
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
ds_5_1
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_globalFlags refactoringAllowed
dcl_input vDomain.xyz
dcl_input vicp[3][0].x
dcl_output_siv o0.xyzw, position
dcl_temps 1
mov r0.x, vicp[1][0].x
mov o0.xyz, vDomain.xyzx
mov o0.w, r0.x
ret
)"},
    {"hull", R"(.isgn
.element "XEVERTEXID" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0x1
.osgn
.element "XEVERTEXID" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0xE
.pcsg
.element "SV_TessFactor" index=0 sv=13 type=3 reg=0 mask=0x1 rw=0xE
.element "SV_TessFactor" index=1 sv=13 type=3 reg=1 mask=0x1 rw=0xE
.element "SV_TessFactor" index=2 sv=13 type=3 reg=2 mask=0x1 rw=0xE
.element "SV_InsideTessFactor" index=0 sv=14 type=3 reg=3 mask=0x1 rw=0xE
hs_5_1
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 1
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_fractional_even
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
dcl_globalFlags refactoringAllowed
hs_control_point_phase
dcl_input vOutputControlPointID
dcl_input vPrim
dcl_output o0.x
dcl_temps 1
iadd r0.x, vPrim, vOutputControlPointID
utof o0.x, r0.x
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 1
dcl_input vForkInstanceID
dcl_input vicp[3][0].x
dcl_input vocp[1][0].x
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_temps 1
utof r0.x, vForkInstanceID
add o0.x, r0.x, vicp[1][0].x
mov o1.x, vicp[2][0].x
add o2.x, vicp[0][0].x, vocp[0][0].x
ret
hs_join_phase
dcl_hs_join_phase_instance_count 1
dcl_input vJoinInstanceID
dcl_input vpc0.x
dcl_input vpc1.x
dcl_output_siv o3.x, finalTriInsideTessFactor
dcl_temps 1
min r0.x, vpc0.x, vpc1.x
utof r0.y, vJoinInstanceID
add o3.x, r0.x, r0.y
ret
)"},
    // vkd3d 1.2 refuses umad ("Unrecognized opcode 0x52").
    {"unsigned multiply-add", R"(cs_5_1
dcl_thread_group 1, 1, 1
dcl_temps 1
umad r0.x, r0.x, l(256), r0.y
ret
)", false},
};

}  // namespace qel::gpu::testing
