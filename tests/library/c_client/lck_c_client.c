/* A host written in C: proves that lck.h is plain C and that a host needs
 * nothing but the header and the library file.  Registers, finds functions
 * in the table, calls one with an integer result and one with a character
 * result, and unregisters.  Exits 0 when every answer is right. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelion/lck.h"

/* Drives the library through its one DISPATCHAPI entry point: main registers a callback, finds
   functions by name in the table it gets back, and runs them through Call. A function's result
   arrives through Service while dispatch runs, and is kept in lastResult and resultCount until the
   next Call. One HostRequest serves for everything, so its code is set anew before each dispatch. */
static HostValue lastResult;
static int resultCount;

static void Service(HostRequest *r)
{
    /* The value is copied out, so main can read it after dispatch has returned. */
    if (r->code == LCK_SVC_RETURN_VALUE) {
        memcpy(&lastResult, lck_ptr(r->wordA), sizeof lastResult);
        resultCount++;
    }
    r->wordA = 0;
}

static const FunctionEntry *Find(const FunctionTableHeader *table, const char *name)
{
    int i;
    for (i = 0; i < table->count; i++)
        if (strcmp(table->entries[i].name, name) == 0) return &table->entries[i];
    return NULL;
}

static void Call(DispatchApiFunction dispatch, HostRequest *req, const FunctionEntry *f,
                 int count, const HostValue *args)
{
    ParamBlock params;
    memset(&params, 0, sizeof params);
    params.count = (uint16_t)count;
    if (count > 0) memcpy(params.p, args, sizeof(HostValue) * (size_t)count);
    req->code = LCK_REQ_CALL;
    memcpy(&req->entry, &f->entry, sizeof req->entry);
    memcpy(req->ext, &params, sizeof params);
    /* Cleared before dispatch, so that a count of 1 afterwards means this call returned exactly
       one value; lastResult itself keeps its old contents if none comes. */
    resultCount = 0;
    dispatch(req);
}

int main(int argc, char **argv)
{
    void *lib;
    DispatchApiFunction dispatch;
    HandleTable *handles;
    HostRequest req;
    const FunctionTableHeader *table;
    const FunctionEntry *ver, *name, *load, *unload;
    HostValue arg;
    const char *text;
    int failures = 0;

    /* Exit status 2 means no library to test; 1 means it loaded but gave a wrong answer. */
    if (argc < 2) return 2;
    lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) { fprintf(stderr, "%s\n", dlerror()); return 2; }
    *(void **)(&dispatch) = dlsym(lib, "DISPATCHAPI");
    if (!dispatch) return 2;

    /* The 64 slots follow the header in the same block, so the size here and capacity must agree. */
    handles = calloc(1, sizeof(HandleTable) + 64 * sizeof(uint64_t));
    handles->hint = 1;
    handles->capacity = 64;

    memset(&req, 0, sizeof req);
    req.code = LCK_REQ_REGISTER;
    {
        HostCallback cb = Service;
        memcpy(&req.wordA, &cb, sizeof cb);
    }
    req.wordB = lck_word(handles);
    table = (const FunctionTableHeader *)lck_ptr(dispatch(&req));
    if (!table || table->count != 151) { fprintf(stderr, "table\n"); return 1; }

    load = Find(table, "PLLOADLIBRARY");
    unload = Find(table, "PLUNLOADLIBRARY");
    ver = Find(table, "PLASYNCVER");
    name = Find(table, "PLERRTOTXT");
    if (!load || !unload || !ver || !name) return 1;

    Call(dispatch, &req, load, 0, NULL);

    Call(dispatch, &req, ver, 0, NULL);
    if (resultCount != 1 || lastResult.type != 'I' || lastResult.integer != 4) {
        fprintf(stderr, "PLASYNCVER() gave type %c value %d\n", lastResult.type,
                (int)lastResult.integer);
        failures++;
    }

    memset(&arg, 0, sizeof arg);
    arg.type = 'I';
    arg.integer = -463;
    Call(dispatch, &req, name, 1, &arg);
    /* A character result comes as a handle, which this request turns into a pointer left in wordA. */
    req.code = LCK_REQ_BLOCK_PTR;
    req.wordA = lastResult.handle;
    dispatch(&req);
    text = (const char *)lck_ptr(req.wordA);
    if (resultCount != 1 || lastResult.type != 'H' || !text ||
        strcmp(text, "PLCREXMITACKEDBLOCK") != 0) {
        fprintf(stderr, "PLERRTOTXT(-463) gave %s\n", text ? text : "(no block)");
        failures++;
    }
    /* The text lies in the block behind the handle, so the block is freed only after the
       comparison and the message. */
    req.code = LCK_REQ_FREE;
    req.wordA = lastResult.handle;
    dispatch(&req);

    Call(dispatch, &req, unload, 0, NULL);
    req.code = LCK_REQ_UNREGISTER;
    dispatch(&req);
    free(handles);
    return failures == 0 ? 0 : 1;
}
