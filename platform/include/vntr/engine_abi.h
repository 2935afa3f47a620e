/*
 * The C interface between the program's engine bindings and our engine libraries (the diagnostic
 * engine "OmrelBind" and the system-information engine "PelgraBind"). One versioned table of C
 * functions per engine; C++ exceptions never cross it: every call returns a status, and failures
 * carry a text and the engine's return value.
 *
 * An entry is named as the binding names its operation ("Device_name", "new_Language",
 * "delete_Device", "DeviceToApiWrapper", "get_EN", "get_Module_ALL", "firstDeviceEx") and is
 * resolved once to an id. Engine objects are named by opaque 64-bit handles (0 = no object) that
 * carry a type tag and a generation, so a wrong, stale or released handle is detected.
 */
#ifndef VNTR_ENGINE_ABI_H
#define VNTR_ENGINE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VNTR_ENGINE_ABI_VERSION 1u

/* Kinds of value crossing the interface. */
enum vntr_value_kind {
    VNTR_NONE = 0,   /* no value (operations without a result) */
    VNTR_BOOL = 1,   /* i: 0 or 1 */
    VNTR_INT = 2,    /* i: signed 64-bit (32-bit values widened) */
    VNTR_DOUBLE = 3, /* d */
    VNTR_STRING = 4, /* s: UTF-8, NUL-terminated; NULL stands for a missing text */
    VNTR_HANDLE = 5  /* h: engine object handle, 0 = no object */
};

typedef struct vntr_value {
    int32_t kind;
    int32_t reserved;
    union {
        int64_t i;
        uint64_t h;
        double d;
        const char* s;
    } u;
} vntr_value;

/* Status of a call. */
enum vntr_status {
    VNTR_OK = 0,
    VNTR_ENGINE_FAILED = 1,      /* the engine reports failure; return value and text are set */
    VNTR_BAD_HANDLE = 2,         /* a wrong, stale or released handle; reported as an engine failure */
    VNTR_FILE_NOT_FOUND = 3,     /* text names the file */
    VNTR_BAD_XML_NODE = 4,       /* script file: unknown element */
    VNTR_BAD_XML_ATTRIBUTE = 5,  /* script file: bad attribute */
    VNTR_MALFORMED_XML = 6,      /* script file: not well-formed */
    VNTR_NO_SUCH_ENTRY = 7,      /* the id names no entry */
    VNTR_BAD_ARGUMENTS = 8,      /* wrong number or kind of arguments */
    VNTR_INTERNAL_ERROR = 9      /* an unexpected failure inside the engine */
};

/* Engine return values reported with VNTR_ENGINE_FAILED / VNTR_BAD_HANDLE. */
#define VNTR_RV_FAILED (-1)
#define VNTR_RV_BAD_HANDLE (-2)
#define VNTR_RV_BAD_ARGUMENT (-3)
#define VNTR_RV_INTERNAL (-4)
#define VNTR_RV_WRONG_STATE (-5)

/* Observer kinds and the callback through which the engine delivers a handler call. The handler
 * is named as the program's observer operation ("handleTestingStart"); args are its arguments
 * (handles for test runs and message boxes, texts, numbers). The callback must not throw. */
enum vntr_observer_kind { VNTR_OBSERVER_ENUMERATION = 1, VNTR_OBSERVER_SCRIPT = 2, VNTR_OBSERVER_TESTRUN = 3 };
typedef void (*vntr_observer_fn)(void* context, const char* handler, const vntr_value* args, uint32_t nargs);

typedef struct vntr_engine_table {
    uint32_t abi_version;
    uint32_t size; /* sizeof(vntr_engine_table) of the engine that filled it */
    const char* engine_name;

    /* Id of an entry, or -1 when the engine has none of that name. */
    int32_t (*resolve)(const char* entry_name);
    /* Calls an entry. A string result stays valid until the next call on the same thread. */
    int32_t (*call)(int32_t entry, const vntr_value* args, uint32_t nargs, vntr_value* result);
    /* Text and return value of the last failed call on this thread. */
    const char* (*last_error)(void);
    int32_t (*last_return_value)(void);
    /* Sets (or with fn NULL clears) the receiver of one kind of observer callback. */
    void (*set_observer)(int32_t kind, vntr_observer_fn fn, void* context);
} vntr_engine_table;

/* Exported by each engine library under its own name:
 *   const vntr_engine_table* vntr_omrel_engine(void);
 *   const vntr_engine_table* vntr_pelgra_engine(void);
 */
typedef const vntr_engine_table* (*vntr_engine_table_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* VNTR_ENGINE_ABI_H */
