/*
 * Turns a script's lines into a Program tree by recursive descent. program() reads the main
 * statements and then the procedures through block(), which tokenizes one line at a time and gives
 * it to statement(). A compound statement goes on through command() to body() or doCase(), which
 * call block() again for the nested lines. These levels share next_, so an outer block resumes
 * just after the line that closed the inner one. A word that ends a block comes back as an Ending,
 * and the caller decides whether it fits. The first ScriptError ends the parse.
 */
#include "statements.h"

#include <optional>

#include "reference/names.h"

namespace pelion::script {

namespace {

// The words that begin a statement of their own, unless "=" follows them
// (then they name a variable being assigned).
bool isCommandWord(const TokenCursor &t)
{
    // command() has a branch for each of these words except DIMENSION, which is its final else. A
    // word added here without a branch there would be parsed as DIMENSION.
    static const char *const words[] = {"IF",     "DO",         "EXIT",  "LOOP", "DIMENSION",
                                        "QUIT",   "FOR",        "RETURN", "PARAMETERS",
                                        "LOCAL",  "HELP"};
    // Looks one token past the word and takes nothing. An == does not count, being a token kind of
    // its own.
    if (t.at(TokenKind::Equal, 1))
        return false;
    for (const char *w : words)
        if (t.atWord(w))
            return true;
    return false;
}

// Serves a single program() call: next_ only moves forward, and open_ is not unwound when an error
// is thrown. The Source is held by reference and must outlive the parser.
class ProgramParser {
public:
    ProgramParser(const Source &source, bool closedProcedures)
        : source_(source), closedProcedures_(closedProcedures)
    {
    }

    // The main statements run up to the first PROCEDURE or FUNCTION line. After that each round of
    // the loop reads one body and, if ENDPROC or ENDFUNC closed it, the gap behind it. Whatever
    // heading stopped the last block() call starts the next round.
    Program program()
    {
        Program p;
        // With no enclosing block passed, the end of the text is a normal ending, returned as
        // Word::None, and not an Incomplete error.
        Ending end = block(p.statements, std::nullopt);
        while (end.word == Word::Procedure) {
            auto procedure = std::make_shared<Procedure>();
            procedure->position = end.position;
            procedure->isFunction = end.rest->atWord("FUNCTION");
            end.rest->take();
            procedure->name = end.rest->expect(TokenKind::Name).text;
            end.rest->expectEnd();
            // Compared with the procedures already stored, before the new body is read, so the
            // error is placed at the later of two definitions.
            for (const auto &other : p.procedures)
                if (reference::sameName(other->name, procedure->name))
                    fail(procedure->position, procedure->name + " is defined twice");
            end = block(procedure->body, std::nullopt);
            // Only the end of the text counts as unfinished: a following PROCEDURE or FUNCTION
            // line closes the body in either mode.
            if (end.word == Word::None && closedProcedures_)
                throw ScriptError(ScriptError::Kind::Incomplete, procedure->position,
                                  std::string(procedure->isFunction ? "FUNCTION" : "PROCEDURE") + " without " +
                                      (procedure->isFunction ? "ENDFUNC" : "ENDPROC"));
            p.procedures.push_back(std::move(procedure));
            if (end.word == Word::EndProcedure) {
                // Between a procedure's end and the next one only comments.
                std::vector<Statement> between;
                // Copied because the next call overwrites end, while the message still has to look
                // up how the closing word was spelled.
                const Position after = end.position;
                end = block(between, std::nullopt);
                if (!between.empty())
                    fail(between.front().position, "a statement after " + endWord(after) +
                                                       " outside any procedure");
            }
        }
        // Reached with a word that no open statement claimed, such as ENDIF in the main program,
        // or a second ENDPROC, which ends the gap block and so leaves the loop.
        if (end.word != Word::None)
            fail(end.position, (end.word == Word::EndProcedure ? endWord(end.position) : wordName(end.word)) +
                                   std::string(" without ") + opener(end.word));
        return p;
    }

private:
    // What ended a block of statements.
    enum class Word { None, Else, EndIf, EndDo, Next, Case, Otherwise, EndCase, Procedure, EndProcedure };
    // Only Word::None comes without rest. For NEXT and CASE, rest holds what follows the word; for
    // PROCEDURE and FUNCTION it still begins with the word itself; for the others it is at the end
    // of the line.
    struct Ending {
        Word word = Word::None; // None: the end of the text
        Position position;
        std::optional<TokenCursor> rest; // the line's tokens after the word
    };
    // The block statements are being read for, innermost last.
    struct Open {
        // One of If, While, For and Case. blockName() and closer() take whatever is not among the
        // first three as DO CASE.
        Statement::Kind kind;
        Position position;
    };

    // FUNCTION and ENDFUNC share a Word with PROCEDURE and ENDPROC, so these two names may differ
    // from what the script says. Messages about them go through endWord() or look at the heading's
    // token instead.
    static const char *wordName(Word word)
    {
        switch (word) {
        case Word::Else: return "ELSE";
        case Word::EndIf: return "ENDIF";
        case Word::EndDo: return "ENDDO";
        case Word::Next: return "NEXT";
        case Word::Case: return "CASE";
        case Word::Otherwise: return "OTHERWISE";
        case Word::EndCase: return "ENDCASE";
        case Word::Procedure: return "PROCEDURE";
        case Word::EndProcedure: return "ENDPROC";
        case Word::None: break;
        }
        return "the end";
    }

    // The statement a word belongs to.
    static const char *opener(Word word)
    {
        // CASE, OTHERWISE and ENDCASE take the default; no caller passes None or Procedure.
        switch (word) {
        case Word::Else:
        case Word::EndIf: return "IF";
        case Word::EndDo: return "DO WHILE";
        case Word::Next: return "FOR";
        case Word::EndProcedure: return "PROCEDURE or FUNCTION";
        default: return "DO CASE";
        }
    }

    static const char *blockName(Statement::Kind kind)
    {
        switch (kind) {
        case Statement::Kind::If: return "IF";
        case Statement::Kind::While: return "DO WHILE";
        case Statement::Kind::For: return "FOR";
        default: return "DO CASE";
        }
    }

    static const char *closer(Statement::Kind kind)
    {
        switch (kind) {
        case Statement::Kind::If: return "ENDIF";
        case Statement::Kind::While: return "ENDDO";
        case Statement::Kind::For: return "NEXT";
        default: return "ENDCASE";
        }
    }

    [[noreturn]] void fail(Position at, const std::string &message) const
    {
        throw ScriptError(ScriptError::Kind::Syntax, at, message);
    }

    // An ending that the block of kind cannot take: ELSE and CASE name the
    // statement they need, a closing word the one that is open.
    [[noreturn]] void misplaced(const Ending &end, Statement::Kind kind) const
    {
        const std::string word = end.word == Word::EndProcedure ? endWord(end.position)
                                 : end.word != Word::Procedure  ? wordName(end.word)
                                 : end.rest->atWord("FUNCTION") ? "FUNCTION"
                                                                : "PROCEDURE";
        // With an IF open, ENDDO gives "ENDDO where IF needs its ENDIF", but CASE gives "CASE
        // without DO CASE".
        if (end.word == Word::Else || end.word == Word::Case || end.word == Word::Otherwise)
            fail(end.position, word + " without " + opener(end.word));
        fail(end.position, word + " where " + blockName(kind) + " needs its " + closer(kind));
    }

    // ENDPROC or ENDFUNC, as the line at that place spells it.
    std::string endWord(Position at) const
    {
        // Lines and columns count from 1, the vector and the string from 0. Both words have seven
        // letters, so one length serves for either.
        const std::string &line = source_.lines[at.line - 1];
        const std::string word = line.substr(at.column - 1, 7);
        return reference::sameName(word, "ENDFUNC") ? "ENDFUNC" : "ENDPROC";
    }

    // Searches the whole stack and not just the innermost block, so EXIT within an IF or a DO CASE
    // inside a loop is accepted. A loop cannot reach into a procedure: a heading inside an open
    // block is refused, so open_ is empty when a procedure's body begins.
    bool insideLoop() const
    {
        for (const Open &o : open_)
            if (o.kind == Statement::Kind::While || o.kind == Statement::Kind::For)
                return true;
        return false;
    }

    // Reads statements into out until a word that ends a block, or the end.
    Ending block(std::vector<Statement> &out, std::optional<Open> within)
    {
        while (next_ < source_.lines.size()) {
            // After the increment, number is this line counted from 1 and next_ is the index of
            // the line after it. The step has to come before parsing, because a compound statement
            // on this line reads its block from next_ on.
            const int number = static_cast<int>(++next_);
            TokenCursor t(tokenizeLine(source_.lines[number - 1], number));
            if (t.at(TokenKind::End))
                continue;
            // An ending word before = is an ordinary variable name: next = 5 goes on to
            // statement() as an assignment.
            if (!t.at(TokenKind::Equal, 1)) {
                const struct {
                    const char *text;
                    Word word;
                    bool takesMore; // the rest of the line is the caller's
                } endings[] = {{"ELSE", Word::Else, false},          {"ENDIF", Word::EndIf, false},
                               {"ENDDO", Word::EndDo, false},        {"NEXT", Word::Next, true},
                               {"ENDFOR", Word::Next, false},        {"CASE", Word::Case, true},
                               {"OTHERWISE", Word::Otherwise, false}, {"ENDCASE", Word::EndCase, false},
                               {"PROCEDURE", Word::Procedure, true}, {"FUNCTION", Word::Procedure, true},
                               {"ENDPROC", Word::EndProcedure, false}, {"ENDFUNC", Word::EndProcedure, false}};
                for (const auto &e : endings) {
                    if (t.atWord(e.text)) {
                        const Position at = t.peek().position;
                        // The word is left untaken, since the callers need it to tell FUNCTION
                        // from PROCEDURE; program() takes it afterwards.
                        if (e.word == Word::Procedure)
                            return {e.word, at, t};
                        t.take();
                        // Words that stand alone have their line checked here for all callers, so
                        // ENDIF x fails for the extra token before anyone asks whether ENDIF fits.
                        if (!e.takesMore)
                            t.expectEnd();
                        return {e.word, at, t};
                    }
                }
            }
            out.push_back(statement(t));
        }
        // Placed at the statement that opened the block, not at the last line. The kind lets a
        // caller tell text that needs more lines from text that is wrong.
        if (within)
            throw ScriptError(ScriptError::Kind::Incomplete, within->position,
                              std::string(blockName(within->kind)) + " without " + closer(within->kind));
        return {};
    }

    // The first token picks the form. command() is followed by a return because its branches check
    // the end of the line themselves; the other forms share the check at the bottom.
    Statement statement(TokenCursor &t)
    {
        Statement s;
        s.position = t.peek().position;
        if (t.takeIf(TokenKind::Question)) {
            s.kind = Statement::Kind::Print;
            if (!t.at(TokenKind::End))
                expressionList(t, s);
        } else if (t.takeIf(TokenKind::TwoQuestions)) {
            s.kind = Statement::Kind::PrintSameLine;
            expressionList(t, s);
        } else if (t.takeIf(TokenKind::Equal)) {
            s.kind = Statement::Kind::Evaluate;
            s.expressions.push_back(parseExpression(t));
        } else if (t.at(TokenKind::Name) && isCommandWord(t)) {
            command(t, s);
            return s;
        } else if (t.at(TokenKind::Name)) {
            nameStatement(t, s);
        } else {
            t.fail("expected a statement, found " + describe(t.peek().kind));
        }
        t.expectEnd();
        return s;
    }

    void expressionList(TokenCursor &t, Statement &s)
    {
        do {
            s.expressions.push_back(parseExpression(t));
        } while (t.takeIf(TokenKind::Comma));
    }

    // Whether the line is name(...) = ...: the tokens after the name's
    // parenthesis that closes it begin with "=".
    static bool isElementAssignment(const TokenCursor &t)
    {
        if (!t.at(TokenKind::LeftParen, 1))
            return false;
        // In a(f(1)) = 2, counting the name as token 0, depth is 1 at token 1, 2 at token 3, 1 at
        // token 5 and 0 at token 6, so token 7 is tested and is the =. An = inside the parentheses
        // is passed over.
        int depth = 0;
        for (std::size_t k = 1; !t.at(TokenKind::End, k); ++k) {
            if (t.at(TokenKind::LeftParen, k))
                ++depth;
            else if (t.at(TokenKind::RightParen, k) && --depth == 0)
                return t.at(TokenKind::Equal, k + 1);
        }
        return false;
    }

    // name = expr, name(i) = expr, or a call on its own.
    void nameStatement(TokenCursor &t, Statement &s)
    {
        // Both tests only look ahead, so if they fail the name is still the first token when the
        // line is parsed as an expression below.
        if (t.at(TokenKind::Equal, 1) || isElementAssignment(t)) {
            s.kind = Statement::Kind::Assign;
            s.target = t.take().text;
            if (t.takeIf(TokenKind::LeftParen)) {
                s.subscript = parseExpression(t);
                // Tested before the closing parenthesis is expected, so that a(1, 2) = 3 gets this
                // message and not one about a missing parenthesis.
                if (t.at(TokenKind::Comma))
                    t.fail("arrays have one dimension");
                t.expect(TokenKind::RightParen);
            }
            t.expect(TokenKind::Equal);
            s.expressions.push_back(parseExpression(t));
            return;
        }
        // A word alone or before words and values: a command of some other
        // language (CLEAR, USE file, SET TALK OFF).  Before anything else
        // it is an assignment gone wrong (n == 5).
        switch (t.peek(1).kind) {
        case TokenKind::End:
        case TokenKind::Name:
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::True:
        case TokenKind::False:
            fail(s.position, t.peek().text + " is not a statement of this language");
        case TokenKind::LeftParen:
            break;
        default:
            fail(t.peek(1).position, "expected '=' or '(' after " + t.peek().text);
        }
        ExpressionPtr e = parseExpression(t);
        // Only a name followed by a parenthesis gets this far, but it may begin a longer
        // expression: in f(1) + 2 the outermost node is not the call, so the line is refused.
        if (e->kind != Expression::Kind::Call)
            throw ScriptError(ScriptError::Kind::Syntax, s.position,
                              "an expression is not a statement: write ? or = before it");
        s.kind = Statement::Kind::Evaluate;
        s.expressions.push_back(std::move(e));
    }

    // Reads the block of an IF, DO WHILE or FOR up to its ending; an IF may
    // have an ELSE.
    void body(Statement &s)
    {
        const Open self{s.kind, s.position};
        // Pushed before the block is read, so that insideLoop() sees this statement while its own
        // lines are parsed.
        open_.push_back(self);
        Ending end = block(s.body, self);
        // For a loop, ELSE falls through to misplaced(). Both halves of an IF get the same self,
        // so text that ends in the ELSE part is still reported at the IF.
        if (s.kind == Statement::Kind::If && end.word == Word::Else) {
            end = block(s.otherwise, self);
            if (end.word == Word::Else)
                fail(end.position, "a second ELSE in one IF");
        }
        const Word wanted = s.kind == Statement::Kind::If      ? Word::EndIf
                            : s.kind == Statement::Kind::While ? Word::EndDo
                                                               : Word::Next;
        if (end.word != wanted)
            misplaced(end, s.kind);
        // ENDFOR and a bare NEXT have nothing left on the line and skip this. NEXT j closing FOR i
        // is an error, even if an outer FOR uses j.
        if (s.kind == Statement::Kind::For && !end.rest->at(TokenKind::End)) {
            const Token &name = end.rest->expect(TokenKind::Name);
            if (!reference::sameName(name.text, s.target))
                fail(name.position, "NEXT " + name.text + " where FOR " + s.target + " needs its NEXT");
            end.rest->expectEnd();
        }
        open_.pop_back();
    }

    // Loops over endings: a CASE or OTHERWISE line is the ending of the block before it, and the
    // block read after it yields the next ending, until ENDCASE. ENDCASE directly after DO CASE is
    // accepted and leaves branches empty.
    void doCase(Statement &s)
    {
        s.kind = Statement::Kind::Case;
        const Open self{s.kind, s.position};
        open_.push_back(self);
        // Filled only to be rejected. Blank and comment lines add nothing to it, so they may stand
        // before the first CASE.
        std::vector<Statement> before;
        Ending end = block(before, self);
        if (!before.empty())
            fail(before.front().position, "expected CASE after DO CASE");
        bool otherwise = false;
        for (;;) {
            if (end.word == Word::Case) {
                if (otherwise)
                    fail(end.position, "CASE after OTHERWISE");
                Statement::Branch branch;
                // The condition has to be parsed before the next block() call, which replaces end
                // together with its cursor.
                branch.condition = parseExpression(*end.rest);
                end.rest->expectEnd();
                end = block(branch.body, self);
                s.branches.push_back(std::move(branch));
            } else if (end.word == Word::Otherwise) {
                if (otherwise)
                    fail(end.position, "a second OTHERWISE in one DO CASE");
                otherwise = true;
                end = block(s.otherwise, self);
            } else if (end.word == Word::EndCase) {
                break;
            } else {
                misplaced(end, s.kind);
            }
        }
        open_.pop_back();
    }

    // name, name, ...
    void names(TokenCursor &t, Statement &s)
    {
        do {
            s.names.push_back(t.expect(TokenKind::Name).text);
        } while (t.takeIf(TokenKind::Comma));
        t.expectEnd();
    }

    // DO name [WITH argument, ...], where an argument may be @name.
    void call(TokenCursor &t, Statement &s)
    {
        s.kind = Statement::Kind::Call;
        s.target = t.expect(TokenKind::Name).text;
        if (t.atWord("WITH")) {
            t.take();
            do {
                // A reference takes a bare name only: in @a(1) the parenthesis is left unread, and
                // expectEnd() below rejects it.
                if (t.at(TokenKind::At)) {
                    auto reference = std::make_unique<Expression>();
                    reference->kind = Expression::Kind::Reference;
                    reference->position = t.take().position;
                    if (!t.at(TokenKind::Name))
                        t.fail("expected a variable name after @");
                    reference->name = t.take().text;
                    s.expressions.push_back(std::move(reference));
                } else {
                    s.expressions.push_back(parseExpression(t));
                }
            } while (t.takeIf(TokenKind::Comma));
        }
        t.expectEnd();
    }

    // Expects t at a word that isCommandWord() accepted. The block forms check the end of their
    // own line before body() or doCase() reads further ones, so an error in the heading is
    // reported ahead of any in the block.
    void command(TokenCursor &t, Statement &s)
    {
        if (t.atWord("IF")) {
            t.take();
            s.kind = Statement::Kind::If;
            s.expressions.push_back(parseExpression(t));
            t.expectEnd();
            body(s);
        } else if (t.atWord("DO")) {
            t.take();
            // CASE and WHILE are tried before a procedure's name, so DO cannot call a procedure
            // that has either name.
            if (t.atWord("CASE")) {
                t.take();
                t.expectEnd();
                doCase(s);
                return;
            }
            if (!t.atWord("WHILE")) {
                if (t.at(TokenKind::Name))
                    return call(t, s);
                t.fail("expected WHILE, CASE or a procedure's name after DO");
            }
            t.take();
            s.kind = Statement::Kind::While;
            s.expressions.push_back(parseExpression(t));
            t.expectEnd();
            body(s);
        } else if (t.atWord("FOR")) {
            t.take();
            s.kind = Statement::Kind::For;
            s.target = t.expect(TokenKind::Name).text;
            t.expect(TokenKind::Equal);
            // FOR i = 1 TO 10 STEP 2 stores 1, 10 and 2 in this order. Without STEP there are two
            // entries, and their number is the only sign of it.
            s.expressions.push_back(parseExpression(t));
            if (!t.atWord("TO"))
                t.fail("expected TO in FOR, found " + describe(t.peek().kind));
            t.take();
            s.expressions.push_back(parseExpression(t));
            if (t.atWord("STEP")) {
                t.take();
                s.expressions.push_back(parseExpression(t));
            }
            t.expectEnd();
            body(s);
        } else if (t.atWord("EXIT") || t.atWord("LOOP")) {
            // The kind has to be chosen before take() moves past the word; the token is kept so
            // that the message can quote the word as written.
            s.kind = t.atWord("EXIT") ? Statement::Kind::Exit : Statement::Kind::Loop;
            const Token word = t.take();
            if (!insideLoop())
                fail(word.position, word.text + " outside DO WHILE and FOR");
            t.expectEnd();
        } else if (t.atWord("QUIT") || t.atWord("RETURN")) {
            s.kind = t.atWord("QUIT") ? Statement::Kind::Quit : Statement::Kind::Return;
            t.take();
            if (!t.at(TokenKind::End))
                s.expressions.push_back(parseExpression(t));
            t.expectEnd();
        } else if (t.atWord("PARAMETERS") || t.atWord("LOCAL")) {
            s.kind = t.atWord("LOCAL") ? Statement::Kind::Local : Statement::Kind::Parameters;
            t.take();
            names(t, s);
        } else if (t.atWord("HELP")) {
            t.take();
            s.kind = Statement::Kind::Help;
            if (t.at(TokenKind::Name))
                s.target = t.take().text;
            t.expectEnd();
        } else { // DIMENSION
            t.take();
            s.kind = Statement::Kind::Dimension;
            // DIMENSION a(3), b(4) gives two entries in the order written. A size is stored as an
            // expression, so its value is not checked here.
            do {
                Statement::Array a;
                a.position = t.peek().position;
                a.name = t.expect(TokenKind::Name).text;
                t.expect(TokenKind::LeftParen);
                a.size = parseExpression(t);
                if (t.at(TokenKind::Comma))
                    t.fail("arrays have one dimension");
                t.expect(TokenKind::RightParen);
                s.arrays.push_back(std::move(a));
            } while (t.takeIf(TokenKind::Comma));
            t.expectEnd();
        }
    }

    const Source &source_;
    bool closedProcedures_;
    std::size_t next_ = 0; // the next line to read, from 0
    std::vector<Open> open_;
};

} // namespace

Program parseProgram(const Source &source, bool closedProcedures)
{
    return ProgramParser(source, closedProcedures).program();
}

} // namespace pelion::script
