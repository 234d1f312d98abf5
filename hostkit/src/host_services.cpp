// The host services: what the Host does when the library calls back.
//
// A service is handled in three steps, because a hook (or the host itself,
// to get a block) may re-enter the library, which reuses its one request
// record: everything is read from the library's request first (decode),
// then the hook runs, then the service is carried out from what was read,
// and its results are written into the request last (perform).
#include <cstring>
#include <iostream>

#include "pelion/hostkit/host.h"
#include "pelion/platform/window.h"

namespace pelion::hostkit {

namespace {

// Extended words each service has.
std::size_t extWordsOf(int code)
{
    // These counts must cover the highest index that decode and perform use: scrolling reads up to
    // ext[4] and so needs five words.
    switch (code) {
    case LCK_SVC_WIN_OPEN:
    case LCK_SVC_ALERT:
        return 7;
    case LCK_SVC_WIN_SET_POS:
        return 2;
    case LCK_SVC_WIN_SET_TITLE:
        return 1;
    case LCK_SVC_WIN_SCROLL:
        return 5;
    default:
        return 0;
    }
}

// Copies up to the first zero byte, so the text outlives the library's buffer; a null pointer
// gives an empty string.
std::string textAt(std::int64_t word)
{
    const char *p = static_cast<const char *>(lck_ptr(word));
    return p ? std::string(p) : std::string();
}

// An alert's text as lines for a terminal: without carriage returns and
// without the blank lines around it.
std::string asLines(std::string text)
{
    // Carriage returns go first, so that only line feeds are left to trim. "\r\n\r\nHi\r\n"
    // becomes "\n\nHi\n", and the part from index 2 to 3 is "Hi". Blank lines inside the text
    // stay.
    std::erase(text, '\r');
    const std::size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

void addNote(ServiceCall &call, const std::string &note)
{
    if (!call.note.empty())
        call.note += "; ";
    call.note += note;
}

// A null pointer gives a zeroed record, whose type 0 decode notes as unknown.
HostValue readValue(std::int64_t word)
{
    HostValue v{};
    if (const void *p = lck_ptr(word))
        std::memcpy(&v, p, sizeof v);
    return v;
}

// A null pointer gives id 0, which names no variable, since identifiers start at 1.
VariableRef readRef(std::int64_t word)
{
    HostLocator loc{};
    if (const void *p = lck_ptr(word))
        std::memcpy(&loc, p, sizeof loc);
    return VariableRef{loc.id, loc.subscriptCount, loc.subscript1};
}

// Writes the answer for the library and keeps the same number in the log entry.
void answer(ServiceCall &call, HostRequest &r, std::int64_t a)
{
    r.wordA = a;
    call.result = a;
}

} // namespace

void Host::serve(HostRequest &libraryRequest)
{
    ServiceCall call = decode(libraryRequest);
    // The call's number among all served: where its entry is, as long as
    // the log still holds it.
    const std::uint64_t number = callCount_++;
    if (options_.keepServiceLog && options_.serviceLogLimit > 0) {
        if (log_.size() >= options_.serviceLogLimit)
            log_.pop_front();
        log_.push_back(call);
    }
    if (hook_) {
        HookResult decided = HookResult::Continue;
        try {
            decided = hook_(*this, call, libraryRequest);
        } catch (...) {
            // Never let an exception cross the library's frames: it is
            // rethrown when the outermost call returns.
            if (!hookFailure_)
                hookFailure_ = std::current_exception();
        }
        if (decided == HookResult::Handled)
            return;
    }
    try {
        perform(call, libraryRequest);
    } catch (const std::exception &e) {
        addNote(call, e.what());
    }
    // The entry gets what the handling added (result, note, a new window),
    // unless later calls (a hook's nested ones) pushed it out of the log or
    // the log was cleared meanwhile.
    const std::uint64_t later = callCount_ - number - 1;
    if (options_.keepServiceLog && later < log_.size())
        log_[log_.size() - 1 - later] = std::move(call);
}

ServiceCall Host::decode(const HostRequest &r)
{
    ServiceCall call;
    call.code = static_cast<int>(r.code);
    call.a = r.wordA;
    call.b = r.wordB;
    call.c = r.wordC;
    call.d = r.wordD;
    call.context = r.context;
    // 0 outside any call, 1 in the outermost call, 2 in a call made from one of its services.
    call.depth = static_cast<int>(frames_.size());

    const std::size_t words = extWordsOf(call.code);
    if (words > 0) {
        // extLength counts bytes, 8 to a word. A scroll with 20 bytes has 2 whole words of its 5:
        // the shortfall is noted and the other three read as 0, so call.ext has its full length
        // and can be indexed without further tests.
        const std::size_t given = r.extLength < 0 ? 0 : static_cast<std::size_t>(r.extLength) / 8;
        if (given < words)
            addNote(call, "extLength " + std::to_string(r.extLength) + " holds fewer than " +
                              std::to_string(words) + " words");
        for (std::size_t k = 0; k < words; ++k)
            call.ext.push_back(k < given ? lck_ext_word(&r, static_cast<int>(k)) : 0);
    }

    switch (call.code) {
    case LCK_SVC_SHOW_TEXT:
    case LCK_SVC_USER_ERROR:
        call.texts.push_back(textAt(r.wordA));
        break;
    case LCK_SVC_RETURN_VALUE:
    case LCK_SVC_STORE_REF: {
        // The value record is in the first word when a function returns it and in the third when
        // it is stored, where the first word holds the reference.
        const HostValue v = readValue(call.code == LCK_SVC_RETURN_VALUE ? r.wordA : r.wordC);
        call.valueType = v.type;
        switch (v.type) {
        case 'I':
            call.value = Value::integer(v.integer, v.width);
            break;
        case 'L':
            call.value = Value::logical(v.length != 0);
            break;
        case 'C':
        // Both letters are read alike here. They differ in perform, where the block of an 'H'
        // result is taken over and freed after the call.
        case 'H':
            // The library's block is valid only now: copy it at once.
            call.block = v.handle;
            try {
                // A length of 0 gives empty text without looking at the handle. If the block
                // cannot be read, the value stays none and perform neither returns nor stores it.
                call.value = Value::text(v.length == 0 ? std::string()
                                                       : blockBytes(v.handle, v.length));
            } catch (const HostKitError &e) {
                addNote(call, e.what());
            }
            break;
        default:
            addNote(call, "value of unknown type " + std::to_string(int(v.type)));
            break;
        }
        break;
    }
    case LCK_SVC_WIN_ACTION:
        // The identifier comes in two 16-bit halves, and their place differs by service: here the
        // first word is taken by the sub-code, as it is by the character or the colour slot in the
        // services below.
        call.window = lck_join32(r.wordB, r.wordC);
        break;
    case LCK_SVC_WIN_SET_POS:
    case LCK_SVC_WIN_SCROLL:
    case LCK_SVC_WIN_NATIVE:
        call.window = lck_join32(r.wordA, r.wordB);
        break;
    case LCK_SVC_WIN_SET_TITLE:
    case LCK_SVC_WIN_PUT_STR:
        call.window = lck_join32(r.wordA, r.wordB);
        call.texts.push_back(textAt(r.wordC));
        break;
    case LCK_SVC_WIN_SET_COLOR:
        call.window = lck_join32(r.wordC, r.wordD);
        break;
    case LCK_SVC_WIN_PUT_CHAR:
        call.window = lck_join32(r.wordB, r.wordC);
        break;
    case LCK_SVC_ALERT:
        call.texts.push_back(textAt(r.wordB));
        // Present even in a short request, because missing extended words were filled with 0.
        call.texts.push_back(textAt(call.ext[1]));
        break;
    default:
        break;
    }
    return call;
}

// Works from the decoded call and writes to the request last, since getting a block on the way
// re-enters the library. Only some services answer; for the others the outcome shows in the host's
// state and in the notes.
void Host::perform(ServiceCall &call, HostRequest &r)
{
    // Services can arrive with no call running, during registration for instance; those that need
    // a frame then only leave a note.
    CallFrame *frame = frames_.empty() ? nullptr : &frames_.back();
    switch (call.code) {
    case LCK_SVC_SHOW_TEXT:
        shownTexts_.push_back(call.texts[0]);
        if (options_.echoText)
            std::cout << call.texts[0] << std::endl;
        break;
    case LCK_SVC_RETURN_VALUE:
        if (!frame) {
            addNote(call, "no call is running");
            break;
        }
        if (call.value.isNone())
            break;
        // A later return value in the same call replaces an earlier one.
        frame->result = call.value;
        // A character result's block passes to the host.
        if (call.valueType == 'H')
            frame->resultBlocks.push_back(call.block);
        break;
    case LCK_SVC_STORE_REF:
        if (call.value.isNone())
            break;
        // The error number goes only into the note; this service writes no answer to the request.
        if (int error = variables_.store(readRef(call.a), call.value); error != 0)
            addNote(call, "not stored: error " + std::to_string(error));
        break;
    // The variable is converted into a local record first, and the library's record is filled only
    // when no error came up, so a failed load leaves it as it was. The answer is 0 or the error
    // number.
    case LCK_SVC_LOAD_REF: {
        Value v;
        int error = variables_.load(readRef(call.a), v);
        HostValue hv{};
        if (error == 0) {
            switch (v.type()) {
            case ValueType::Integer:
                hv.type = 'I';
                hv.width = v.width();
                hv.integer = v.asInteger();
                break;
            case ValueType::Logical:
                hv.type = 'L';
                hv.length = v.asLogical() ? 1 : 0;
                break;
            case ValueType::Character:
                // A new block of this instance's table, which passes to the library.
                hv.type = 'C';
                hv.length = static_cast<std::uint16_t>(v.asText().size());
                // This sends requests to the library in the middle of its own service, which is
                // why the answer is written only afterwards.
                hv.handle = allocateBlock(v.asText());
                if (hv.handle == 0)
                    error = kErrorNoMemory;
                break;
            case ValueType::None:
                // A variable that exists without a value is answered like one that does not exist,
                // with 12.
                error = kErrorVariableNotFound;
                break;
            }
        }
        if (error == 0) {
            if (void *p = lck_ptr(call.c))
                std::memcpy(p, &hv, sizeof hv);
            else
                addNote(call, "no value to fill");
        }
        answer(call, r, error);
        break;
    }
    case LCK_SVC_READ_KEY: {
        // An empty queue answers 0 at once instead of waiting, so a pushed key code of 0 looks the
        // same to the library.
        std::int16_t key = 0;
        if (!keys_.empty()) {
            key = keys_.front();
            keys_.pop_front();
        }
        answer(call, r, key);
        break;
    }
    case LCK_SVC_ALERT:
        // The texts are kept exactly as they came; only the echo is trimmed, and it shows the
        // first text alone.
        alerts_.push_back(Alert{call.texts[0], call.texts[1]});
        if (options_.echoAlerts)
            std::cerr << asLines(call.texts[0]) << std::endl;
        break;
    case LCK_SVC_RAISE_ERROR:
    case LCK_SVC_USER_ERROR: {
        if (!frame) {
            addNote(call, "no call is running");
            break;
        }
        HostError e;
        e.function = frame->function;
        if (call.code == LCK_SVC_RAISE_ERROR) {
            e.kind = HostError::Kind::Raised;
            // Read as signed, so that negative error numbers such as -12 keep their sign.
            e.number = lck_s16(call.a);
        } else {
            e.kind = HostError::Kind::User;
            e.text = call.texts[0];
        }
        // The first error of a call is kept and later ones in the same call are dropped.
        if (!frame->error)
            frame->error = e;
        break;
    }
    case LCK_SVC_REF_COUNT:
        answer(call, r, static_cast<std::int64_t>(variables_.count(lck_u16(call.a))));
        break;
    case LCK_SVC_WIN_OPEN:
    case LCK_SVC_WIN_ACTION:
    case LCK_SVC_WIN_SET_POS:
    case LCK_SVC_WIN_SET_TITLE:
    case LCK_SVC_WIN_SCROLL:
    case LCK_SVC_WIN_SET_COLOR:
    case LCK_SVC_WIN_PUT_CHAR:
    case LCK_SVC_WIN_PUT_STR:
    case LCK_SVC_WIN_NATIVE:
        performWindow(call, r);
        break;
    default:
        addNote(call, "no such service");
        break;
    }
}

// Bringing a window to the front gives it the focus. Hiding takes the focus away only from the
// window that has it, so hiding a background window changes nothing for the others. Other
// sub-codes leave the focus alone.
void Host::focusAfter(const HostWindow &window, int subCode)
{
    if (subCode == int(WindowAction::BringToFront))
        pelion::platform::MoveFocus(window.nativeHandle);
    else if (subCode == int(WindowAction::Hide) && window.nativeHandle != 0 &&
             window.nativeHandle == GetFocus())
        pelion::platform::MoveFocus(0);
}

// Only an open window is returned. findAny still knows released ones, which lets the note tell a
// late use from an identifier that never existed.
HostWindow *Host::windowFor(ServiceCall &call)
{
    HostWindow *w = windows_.find(call.window);
    if (!w)
        addNote(call, windows_.findAny(call.window) ? "window was released" : "no such window");
    return w;
}

void Host::performWindow(ServiceCall &call, HostRequest &r)
{
    // Handled before the lookup below, because no window exists yet.
    if (call.code == LCK_SVC_WIN_OPEN) {
        // The words come as top, left, bottom, right, and are signed, so a window may start above
        // or left of the screen.
        PixelRect rect{lck_s16(call.a), lck_s16(call.b), lck_s16(call.c), lck_s16(call.d)};
        HostWindow &w = windows_.open(rect, options_.cellHeight, options_.cellWidth);
        w.flags = lck_s16(call.ext[0]);
        w.colourScheme = lck_s16(call.ext[1]);
        if (const char *list = static_cast<const char *>(lck_ptr(call.ext[2])))
            w.colourList = std::string(list, strnlen(list, LCK_EXT_SIZE));
        // Taken with its fixed size, not as a zero-terminated string, so zero bytes in the border
        // are kept.
        if (const char *border = static_cast<const char *>(lck_ptr(call.ext[4])))
            w.border = std::string(border, kBorderSize);
        if (options_.nativeWindows)
            w.nativeHandle =
                pelion::platform::CreateNativeWindow(options_.cellHeight, options_.cellWidth);
        call.window = w.id();
        // The two halves go back in separate words: 0x00018001 is answered as 0x8001 in the first
        // and 0x0001 in the fourth. The log entry's result holds only the low half; its window
        // field has the whole identifier.
        r.wordD = lck_high16(w.id());
        answer(call, r, lck_low16(w.id()));
        return;
    }
    if (call.code == LCK_SVC_WIN_NATIVE) {
        // Separate from the services below because it must answer even without an open window, and
        // then answers 0.
        HostWindow *w = windowFor(call);
        answer(call, r, w ? static_cast<std::int64_t>(w->nativeHandle) : 0);
        return;
    }
    HostWindow *w = windowFor(call);
    if (!w)
        return;
    switch (call.code) {
    case LCK_SVC_WIN_ACTION: {
        const int sub = lck_s16(call.a);
        if (sub == LCK_WIN_CLEAR)
            w->clear();
        else if (sub == LCK_WIN_RELEASE)
            releaseWindow(*w);
        else {
            // An unknown sub-code such as 6 is noted but still passed to act, which records it
            // without changing visibility or stacking.
            if (sub < int(WindowAction::Hide) || sub > int(WindowAction::SendToBack))
                addNote(call, "unknown sub-code, recorded only");
            windows_.act(*w, sub);
            // Comes after act, so the focus moves once the window's new state is set.
            focusAfter(*w, sub);
        }
        break;
    }
    case LCK_SVC_WIN_SET_POS:
        w->setPosition(lck_s16(call.ext[0]), lck_s16(call.ext[1]));
        break;
    case LCK_SVC_WIN_SET_TITLE:
        w->title = call.texts[0];
        break;
    case LCK_SVC_WIN_SCROLL:
        // The extended words give top, left, bottom, right, and the third and fourth words the
        // distance down and right. With both distances 0, scroll blanks the rectangle.
        w->scroll({lck_s16(call.ext[1]), lck_s16(call.ext[2]), lck_s16(call.ext[3]),
                   lck_s16(call.ext[4])},
                  lck_s16(call.c), lck_s16(call.d));
        break;
    case LCK_SVC_WIN_SET_COLOR: {
        const int which = lck_s16(call.a);
        // Only the low byte counts: 0x0107 sets attribute 0x07. Slot 0 is the colour of blanked
        // cells, slot -1 that of characters written from now on.
        const auto attribute = static_cast<std::uint8_t>(lck_u16(call.b));
        if (which == 0)
            w->setWindowAttribute(attribute);
        else if (which == -1)
            w->setOutputAttribute(attribute);
        else
            addNote(call, "unknown colour slot");
        break;
    }
    case LCK_SVC_WIN_PUT_CHAR:
        w->putChar(static_cast<std::uint8_t>(lck_u16(call.a)));
        break;
    case LCK_SVC_WIN_PUT_STR:
        w->putText(call.texts[0]);
        break;
    default:
        break;
    }
}

} // namespace pelion::hostkit
