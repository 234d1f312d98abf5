/*
 * lck.h - the binary interface between a host program and libpelion.so
 * on 64-bit little-endian Linux.
 *
 * A host loads libpelion.so, registers an instance through DISPATCHAPI
 * (request 0), receives the function table and calls functions by putting
 * their entry into a call request.  The library calls the host back through
 * the callback given at registration, with a HostRequest of its own whose
 * code names a host service.
 *
 * Every argument or result word is 64 bits wide.  A 16-bit quantity travels
 * in the low 16 bits of its word; a 32-bit quantity split as "D:A" keeps
 * that split (see lck_join32).  An address that the original 16-bit
 * interface split over two words travels whole, as a pointer, in the
 * earlier word of the pair; the later word is 0.
 *
 * Plain C: usable from C99 and C++.
 */
#ifndef PELION_LCK_H
#define PELION_LCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define LCK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LCK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(PELION_BUILDING_LIBRARY)
#define LCK_EXPORT __attribute__((visibility("default")))
#else
#define LCK_EXPORT
#endif

/* ------------------------------------------------------------------ */
/* Records                                                              */
/* ------------------------------------------------------------------ */

#define LCK_EXT_SIZE 256

typedef struct HostRequest {
    int64_t reserved0; /* never touched by the library */
    int64_t wordA;
    int64_t wordB;
    int64_t wordC;
    int64_t wordD;
    int64_t reserved1; /* never touched by the library */
    int64_t code;      /* request code or service code */
    void *entry;       /* function to call (requests 1, 10, 11) */
    void *context;     /* host context value */
    int64_t extLength; /* bytes of ext in use (service calls) */
    unsigned char ext[LCK_EXT_SIZE]; /* call: ParamBlock; service: int64 words */
} HostRequest;

#pragma pack(push, 1)

/* A value passed to or from the host (20 bytes). */
typedef struct HostValue {
    char type;        /* 'I', 'L', 'C', 'H' */
    uint8_t unused;
    uint16_t width;   /* display width of a numeric value */
    uint16_t length;  /* byte length of character data; value of a logical */
    int32_t integer;  /* value of an integer */
    double real;      /* not used by the library */
    uint16_t handle;  /* HandleTable index of the block holding character data */
} HostValue;

/* The host's description of a variable passed by reference (20 bytes).
 * The library reads and writes only id, subscriptCount and subscript1. */
typedef struct HostLocator {
    uint8_t hostA[3];
    uint16_t id;             /* variable identifier */
    uint8_t hostB[2];
    uint16_t subscriptCount; /* number of subscripts */
    uint16_t subscript1;     /* first subscript */
    uint8_t hostC[9];
} HostLocator;

typedef union HostParam {
    HostValue val;
    HostLocator loc;
} HostParam;

#define LCK_MAX_PARAMS 9

/* What a host-callable function receives: the count of parameters passed,
 * then one 20-byte slot per parameter at byte 2 + 20k. */
typedef struct ParamBlock {
    uint16_t count;
    HostParam p[LCK_MAX_PARAMS];
} ParamBlock;

#pragma pack(pop)

/* A host's table of movable blocks: entries are platform global-memory
 * handles, 0 for a free entry.  The host creates it with hint 1 and every
 * entry 0.  Index 0 never names a block. */
typedef struct HandleTable {
    uint16_t hint;
    uint16_t capacity;
    uint8_t reserved[4];
    uint64_t entries[];
} HandleTable;

typedef void (*LckFunction)(ParamBlock *params);

typedef struct FunctionEntry {
    const char *name;
    LckFunction entry;
    int16_t parameterCount; /* -2 load function, -3 unload function */
    const char *types;
} FunctionEntry;

typedef struct FunctionTableHeader {
    void *next; /* always 0 */
    int16_t count;
    FunctionEntry *entries;
} FunctionTableHeader;

LCK_STATIC_ASSERT(sizeof(HostRequest) == 336, "HostRequest size");
LCK_STATIC_ASSERT(offsetof(HostRequest, wordA) == 8, "wordA");
LCK_STATIC_ASSERT(offsetof(HostRequest, wordB) == 16, "wordB");
LCK_STATIC_ASSERT(offsetof(HostRequest, wordC) == 24, "wordC");
LCK_STATIC_ASSERT(offsetof(HostRequest, wordD) == 32, "wordD");
LCK_STATIC_ASSERT(offsetof(HostRequest, reserved1) == 40, "reserved1");
LCK_STATIC_ASSERT(offsetof(HostRequest, code) == 48, "code");
LCK_STATIC_ASSERT(offsetof(HostRequest, entry) == 56, "entry");
LCK_STATIC_ASSERT(offsetof(HostRequest, context) == 64, "context");
LCK_STATIC_ASSERT(offsetof(HostRequest, extLength) == 72, "extLength");
LCK_STATIC_ASSERT(offsetof(HostRequest, ext) == 80, "ext");
LCK_STATIC_ASSERT(sizeof(HostValue) == 20, "HostValue size");
LCK_STATIC_ASSERT(offsetof(HostValue, width) == 2, "width");
LCK_STATIC_ASSERT(offsetof(HostValue, length) == 4, "length");
LCK_STATIC_ASSERT(offsetof(HostValue, integer) == 6, "integer");
LCK_STATIC_ASSERT(offsetof(HostValue, real) == 10, "real");
LCK_STATIC_ASSERT(offsetof(HostValue, handle) == 18, "handle");
LCK_STATIC_ASSERT(sizeof(HostLocator) == 20, "HostLocator size");
LCK_STATIC_ASSERT(offsetof(HostLocator, id) == 3, "locator id");
LCK_STATIC_ASSERT(offsetof(HostLocator, subscriptCount) == 7, "subscripts");
LCK_STATIC_ASSERT(offsetof(HostLocator, subscript1) == 9, "subscript");
LCK_STATIC_ASSERT(sizeof(ParamBlock) == 182, "ParamBlock size");
LCK_STATIC_ASSERT(offsetof(ParamBlock, p) == 2, "first parameter");
LCK_STATIC_ASSERT(sizeof(ParamBlock) <= LCK_EXT_SIZE, "ParamBlock fits ext");
LCK_STATIC_ASSERT(offsetof(HandleTable, capacity) == 2, "capacity");
LCK_STATIC_ASSERT(offsetof(HandleTable, entries) == 8, "entries");
LCK_STATIC_ASSERT(offsetof(FunctionEntry, entry) == 8, "FunctionEntry entry");
LCK_STATIC_ASSERT(offsetof(FunctionEntry, parameterCount) == 16, "count");
LCK_STATIC_ASSERT(offsetof(FunctionEntry, types) == 24, "types");
LCK_STATIC_ASSERT(sizeof(FunctionEntry) == 32, "FunctionEntry size");
LCK_STATIC_ASSERT(offsetof(FunctionTableHeader, count) == 8, "header count");
LCK_STATIC_ASSERT(offsetof(FunctionTableHeader, entries) == 16, "header entries");

/* ------------------------------------------------------------------ */
/* Request codes (host to library)                                      */
/* ------------------------------------------------------------------ */

enum LckRequest {
    LCK_REQ_REGISTER = 0,   /* A = callback, B = HandleTable*; returns table */
    LCK_REQ_CALL = 1,       /* entry(ParamBlock in ext); returns 0 */
    LCK_REQ_ALLOC = 2,      /* size = D:A, tag = B; A = index or 0 */
    LCK_REQ_FREE = 4,       /* A = index */
    LCK_REQ_BLOCK_PTR = 6,  /* A = index; A = data pointer, D = 0; returns 1 */
    LCK_REQ_SET_TAG = 7,    /* A = index, D = tag */
    LCK_REQ_GET_TAG = 9,    /* A = index; A = tag */
    LCK_REQ_CALL_TWO_NUMBERS = 10, /* entry(D:A, C:B) */
    LCK_REQ_CALL_TWO_WORDS = 11,   /* A = entry(A, D, ext) */
    LCK_REQ_CLEAR = 12,     /* A = 0, D = 0 */
    LCK_REQ_TABLE = 14,     /* returns table */
    LCK_REQ_UNREGISTER = 15
};

/* ------------------------------------------------------------------ */
/* Service codes (library to host)                                      */
/* ------------------------------------------------------------------ */

enum LckService {
    LCK_SVC_SHOW_TEXT = 2,        /* A = text */
    LCK_SVC_RETURN_VALUE = 11,    /* A = HostValue* */
    LCK_SVC_STORE_REF = 29,       /* A = locator*, C = value* */
    LCK_SVC_LOAD_REF = 30,        /* A = locator*, C = value*; result A = 0 or error */
    LCK_SVC_WIN_OPEN = 41,        /* A..D = top, left, bottom, right; ext (7 words):
                                     flags, scheme, colour list*, 0, border*, 0, 0;
                                     result D:A = window id */
    LCK_SVC_WIN_ACTION = 43,      /* A = sub-code, B = window high, C = window low */
    LCK_SVC_WIN_SET_POS = 44,     /* A = high, B = low, C = 2, D = 0; ext: x, y */
    LCK_SVC_WIN_SET_TITLE = 47,   /* A = high, B = low, C = text, D = 0; ext: 1 */
    LCK_SVC_WIN_SCROLL = 48,      /* A = high, B = low, C = dy, D = dx;
                                     ext: 0, top, left, bottom, right */
    LCK_SVC_WIN_SET_COLOR = 51,   /* A = which (0 or -1), B = attribute, C = high, D = low */
    LCK_SVC_WIN_PUT_CHAR = 52,    /* A = character, B = high, C = low */
    LCK_SVC_WIN_PUT_STR = 53,     /* A = high, B = low, C = text */
    LCK_SVC_READ_KEY = 62,        /* A = -1, B = mode; result A = key code, 0 = none */
    LCK_SVC_ALERT = 82,           /* A = 4, B = text; ext: 0, caption, 0, 0, 0, 1, 1 */
    LCK_SVC_RAISE_ERROR = 83,     /* A = n */
    LCK_SVC_USER_ERROR = 84,      /* A = text */
    LCK_SVC_REF_COUNT = 89,       /* A = variable id; result A = element count */
    LCK_SVC_WIN_NATIVE = 112      /* A = high, B = low; result A = native handle */
};

/* HostWinAction sub-codes fixed by the interface. */
enum LckWinAction {
    LCK_WIN_CLEAR = 0,
    LCK_WIN_RELEASE = 1
};

/* HostWinOpen flags. */
#define LCK_WIN_FLAGS_STATUS 1024
#define LCK_WIN_FLAGS_TERMINAL 1026

/* ------------------------------------------------------------------ */
/* Word helpers                                                         */
/* ------------------------------------------------------------------ */

/* A 32-bit value split as high:low over two words. */
static inline uint32_t lck_join32(int64_t high, int64_t low)
{
    return ((uint32_t)(high & 0xFFFF) << 16) | (uint32_t)(low & 0xFFFF);
}
static inline int64_t lck_high16(uint32_t value) { return (int64_t)(value >> 16); }
static inline int64_t lck_low16(uint32_t value) { return (int64_t)(value & 0xFFFF); }

/* The 16-bit readings of a word. */
static inline int16_t lck_s16(int64_t word) { return (int16_t)(uint16_t)(word & 0xFFFF); }
static inline uint16_t lck_u16(int64_t word) { return (uint16_t)(word & 0xFFFF); }

/* A pointer carried whole in a word. */
static inline void *lck_ptr(int64_t word) { return (void *)(intptr_t)word; }
static inline int64_t lck_word(const void *ptr) { return (int64_t)(intptr_t)ptr; }

/* The extended words of a service call. */
static inline int64_t lck_ext_word(const HostRequest *r, int k)
{
    int64_t w;
    const unsigned char *p = r->ext + 8 * k;
    w = (int64_t)((uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 |
                  (uint64_t)p[3] << 24 | (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 |
                  (uint64_t)p[6] << 48 | (uint64_t)p[7] << 56);
    return w;
}
static inline void lck_set_ext_word(HostRequest *r, int k, int64_t w)
{
    unsigned char *p = r->ext + 8 * k;
    int i;
    for (i = 0; i < 8; i++)
        p[i] = (unsigned char)((uint64_t)w >> (8 * i));
}

/* The data address of a HandleTable block is just past its tag word. */
#define LCK_BLOCK_TAG_SIZE 2

/* ------------------------------------------------------------------ */
/* Entry points                                                         */
/* ------------------------------------------------------------------ */

/* The host's service routine, given at registration. */
typedef void (*HostCallback)(HostRequest *libraryRequest);
/* Request 10 and request 11 entries. */
typedef void (*LckTwoNumbersFunction)(int32_t first, int32_t second);
typedef int16_t (*LckTwoWordsFunction)(int16_t wordA, int16_t wordD, ParamBlock *ext);
typedef intptr_t (*DispatchApiFunction)(HostRequest *request);

LCK_EXPORT intptr_t DISPATCHAPI(HostRequest *request);
LCK_EXPORT int WEP(int parameter);
LCK_EXPORT int ___EXPORTEDSTUB(void);
/* The window procedure of the library's terminal windows. */
LCK_EXPORT intptr_t PLXH00001(uintptr_t hwnd, uint32_t message, uint16_t wParam,
                              int32_t lParam);

#ifdef __cplusplus
}
#endif

#endif /* PELION_LCK_H */
