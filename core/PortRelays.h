// Generation of the relays that carry an operation across a module boundary:
// a module hands calls from outside to its ports, a port hands calls from
// inside to the module's pins. Both use the rows of the operation table.
#pragma once

#include "core/InstOperations.h"

// Helpers: TK_RELAY_SECOND picks the second item; a name with a probe macro
// defined below expands to a comma list and so selects another branch.
#define TK_RELAY_CAT_(a, b) a##b
#define TK_RELAY_CAT(a, b) TK_RELAY_CAT_(a, b)
#define TK_RELAY_SECOND_(a, b, ...) b
#define TK_RELAY_SECOND(...) TK_RELAY_SECOND_(__VA_ARGS__)
#define TK_RELAY_PROBE(...) TK_RELAY_SECOND(__VA_ARGS__, 0, ~)

// Operations that never cross a boundary by the generated relay: they keep the
// base answer or are written by hand.
#define TK_RELAY_SKIP_L2R_SetStreamId ~, 1
#define TK_RELAY_SKIP_L2R_GetInputType ~, 1
#define TK_RELAY_SKIP_L2R_NoteVoiceNew ~, 1
#define TK_RELAY_SKIP_L2R_NoteVoiceRelease ~, 1
#define TK_RELAY_SKIP_L2R_NoteVoiceStart ~, 1
#define TK_RELAY_SKIP_L2R_NoteVoiceUpdate ~, 1
#define TK_RELAY_SKIP_R2L_GetPointArray ~, 1
#define TK_RELAY_SKIP_R2L_SetInOutType ~, 1
#define TK_RELAY_SKIP_R2L_InitData ~, 1
#define TK_RELAY_SKIPPED(name) TK_RELAY_PROBE(TK_RELAY_SKIP_##name)

// The output port answers the activity question from its own cache.
#define TK_RELAY_PORT_SKIP_L2R_StreamIsActive ~, 1
#define TK_RELAY_PORT_SKIPPED(name) TK_RELAY_PROBE(TK_RELAY_PORT_SKIP_##name)

// The connector operation a relayed row ends in, where it is not the row's name.
#define TK_RELAY_PIN_CALL_L2R_TriggerId ~, SendTrigger
#define TK_RELAY_PIN_CALL_T_Event ~, ExecuteTimedEvent
#define TK_RELAY_PIN_CALL_R2L_GetBoolean ~, GetBoolean
#define TK_RELAY_PIN_CALL_R2L_GetInt ~, GetInt
#define TK_RELAY_PIN_CALL_R2L_GetFloat ~, GetFloat
#define TK_RELAY_PIN_CALL_R2L_GetString ~, GetString
#define TK_RELAY_PIN_CALL_R2L_GetIntArray ~, GetIntArray
#define TK_RELAY_PIN_CALL_R2L_GetFloatArray ~, GetFloatArray
#define TK_RELAY_PIN_CALL_R2L_GetStringArray ~, GetStringArray
#define TK_RELAY_PIN_CALL_R2L_GetOffset ~, GetOffset
#define TK_RELAY_PIN_CALL_(probe, name) TK_RELAY_SECOND(probe, name, ~)
#define TK_RELAY_PIN_CALL(name) TK_RELAY_PIN_CALL_(TK_RELAY_PIN_CALL_##name, name)

// Mouse capture travels without the link across a boundary.
#define TK_RELAY_ARGS_R2L_CaptureMouse ~, (id)
#define TK_RELAY_ARGS_(probe, args) TK_RELAY_SECOND(probe, args, ~)
#define TK_RELAY_ARGS(name, args) TK_RELAY_ARGS_(TK_RELAY_ARGS_##name, args)

// Declarations: one override per relayed row.
#define TK_RELAY_DECLARE_0(ret, name, params) ret name params override;
#define TK_RELAY_DECLARE_1(ret, name, params)
#define TK_RELAY_DECLARE(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_CAT(TK_RELAY_DECLARE_, TK_RELAY_SKIPPED(name))                     \
    (ret, name, params)

// Definitions: `pinOf` names a member function of the class that gives the
// facing pin for the row's pin argument, or null.
#define TK_RELAY_DEFINE_0(cls, pinOf, ret, name, params, relayArgs)            \
    ret cls::name params {                                                     \
        auto* facing = pinOf(pin, #name);                                      \
        if (!facing)                                                           \
            return NeutralValue<ret>();                                        \
        return facing->TK_RELAY_PIN_CALL(name) TK_RELAY_ARGS(name, relayArgs); \
    }
#define TK_RELAY_DEFINE_1(cls, pinOf, ret, name, params, relayArgs)
#define TK_RELAY_DEFINE(cls, pinOf, ret, name, params, relayArgs) \
    TK_RELAY_CAT(TK_RELAY_DEFINE_, TK_RELAY_SKIPPED(name))        \
    (cls, pinOf, ret, name, params, relayArgs)

// The output port's set: the common skips and its own.
#define TK_RELAY_OR_00 0
#define TK_RELAY_OR_01 1
#define TK_RELAY_OR_10 1
#define TK_RELAY_OR_11 1
#define TK_RELAY_OR(a, b) TK_RELAY_CAT(TK_RELAY_OR_, TK_RELAY_CAT(a, b))
#define TK_RELAY_PORT_SKIPPED_ANY(name) TK_RELAY_OR(TK_RELAY_SKIPPED(name), TK_RELAY_PORT_SKIPPED(name))
#define TK_RELAY_PORT_DECLARE(ret, name, params, args, relayParams, relayArgs, body) \
    TK_RELAY_CAT(TK_RELAY_DECLARE_, TK_RELAY_PORT_SKIPPED_ANY(name))                 \
    (ret, name, params)
#define TK_RELAY_PORT_DEFINE(cls, pinOf, ret, name, params, relayArgs) \
    TK_RELAY_CAT(TK_RELAY_DEFINE_, TK_RELAY_PORT_SKIPPED_ANY(name))    \
    (cls, pinOf, ret, name, params, relayArgs)
