/*
 * Parses a program line by line into a tree of statements. Each line is tokenized on its own and
 * dispatched on its first tokens; IF and DO WHILE then read the following lines recursively as
 * their bodies, until a word that ends a block comes back to them. The position in the source and
 * the stack of open blocks are shared by all levels of that recursion. Errors leave as exceptions,
 * so no partial program is returned.
 */
#include "statements.h"

#include <optional>

namespace pelion::script {

namespace {

// The words that begin a statement of their own, unless "=" follows them
// (then they name a variable being assigned).
bool isCommandWord(const TokenCursor &t)
{
    static const char *const words[] = {"IF", "ELSE", "ENDIF", "DO", "ENDDO",
                                        "EXIT", "LOOP", "DIMENSION", "QUIT"};
    // No word is reserved: "IF = 3" assigns to a variable named IF. "==" is a different token and
    // does not count here.
    if (t.at(TokenKind::Equal, 1))
        return false;
    for (const char *w : words)
        if (t.atWord(w))
            return true;
    return false;
}

// Serves a single pass: next_ only moves forward, and a nested block() leaves it just after the
// line that ended that block, where the enclosing one goes on.
class ProgramParser {
public:
    explicit ProgramParser(const Source &source) : source_(source) {}

    Program program()
    {
        Program p;
        // The outermost block has no opener, so the end of the text is its one valid ending; ELSE,
        // ENDIF or ENDDO coming back here has nothing to close.
        const Ending end = block(p.statements, std::nullopt);
        if (end.word != Word::None)
            fail(end.position, std::string(end.word == Word::Else     ? "ELSE"
                                           : end.word == Word::EndIf ? "ENDIF"
                                                                      : "ENDDO") +
                                   " without " +
                                   (end.word == Word::EndDo ? "DO WHILE" : "IF"));
        return p;
    }

private:
    // What ended a block of statements.
    enum class Word { None, Else, EndIf, EndDo };
    struct Ending {
        Word word = Word::None; // None: the end of the text
        Position position;
    };
    // The block statements are being read for, innermost last.
    struct Open {
        Statement::Kind kind;
        Position position;
    };

    [[noreturn]] void fail(Position at, const std::string &message) const
    {
        throw ScriptError(ScriptError::Kind::Syntax, at, message);
    }

    // Searches the whole stack, not just the innermost block, so an EXIT within an IF within a DO
    // WHILE is accepted.
    bool insideLoop() const
    {
        for (const Open &o : open_)
            if (o.kind == Statement::Kind::While)
                return true;
        return false;
    }

    // Reads statements into out until ELSE, ENDIF, ENDDO or the end.
    Ending block(std::vector<Statement> &out, std::optional<Open> within)
    {
        while (next_ < source_.lines.size()) {
            // Advanced before the line is parsed, because statement() may read further lines
            // through a nested block(). The increment also turns the index from 0 into the line
            // number from 1.
            const int number = static_cast<int>(++next_);
            TokenCursor t(tokenizeLine(source_.lines[number - 1], number));
            // Blank lines and comment lines hold nothing but the End token.
            if (t.at(TokenKind::End))
                continue;
            // The same exception as in isCommandWord(): "ELSE = 1" is an assignment and does not
            // end the block.
            if (!t.at(TokenKind::Equal, 1)) {
                const struct {
                    const char *text;
                    Word word;
                } endings[] = {{"ELSE", Word::Else}, {"ENDIF", Word::EndIf}, {"ENDDO", Word::EndDo}};
                for (const auto &e : endings) {
                    if (t.atWord(e.text)) {
                        const Position at = t.take().position;
                        t.expectEnd();
                        return {e.word, at};
                    }
                }
            }
            out.push_back(statement(t));
        }
        // The error points at the statement left open, not at the end of the text. With several
        // open, the innermost is reported, since its block() is the one that runs out of lines.
        if (within)
            throw ScriptError(ScriptError::Kind::Incomplete, within->position,
                              within->kind == Statement::Kind::If ? "IF without ENDIF"
                                                                   : "DO WHILE without ENDDO");
        return {};
    }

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
            // Returns without the shared expectEnd() below, as command() checks the end of its
            // line itself; IF and DO WHILE must do so before they read their bodies from the next
            // lines.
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
        // In "a(f(1)) = 2" the depth goes 1, 2, 1, 0; the token after the last parenthesis is "=",
        // so it is an assignment. "a(1) == 2" is not. With a parenthesis left open the answer is
        // false, and parseExpression() gets the line.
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
        // Decided by looking ahead before anything is taken, because name(i) would otherwise be
        // read as a call.
        if (t.at(TokenKind::Equal, 1) || isElementAssignment(t)) {
            s.kind = Statement::Kind::Assign;
            s.target = t.take().text;
            if (t.takeIf(TokenKind::LeftParen)) {
                s.subscript = parseExpression(t);
                if (t.at(TokenKind::Comma))
                    t.fail("arrays have one dimension");
                t.expect(TokenKind::RightParen);
            }
            t.expect(TokenKind::Equal);
            s.expressions.push_back(parseExpression(t));
            return;
        }
        ExpressionPtr e = parseExpression(t);
        // A lone name, as in "total 5", is reported at the token after it, where '=' or '(' was
        // expected; any other expression, such as "a + 1", at its start.
        if (e->kind != Expression::Kind::Call) {
            const bool variable = e->kind == Expression::Kind::Variable;
            throw ScriptError(ScriptError::Kind::Syntax, variable ? t.peek().position : s.position,
                              variable ? "expected '=' or '(' after " + e->name
                                       : "an expression is not a statement: write ? or = before it");
        }
        s.kind = Statement::Kind::Evaluate;
        s.expressions.push_back(std::move(e));
    }

    void command(TokenCursor &t, Statement &s)
    {
        if (t.atWord("IF")) {
            t.take();
            s.kind = Statement::Kind::If;
            s.expressions.push_back(parseExpression(t));
            t.expectEnd();
            const Open self{s.kind, s.position};
            // Pushed before the body is read, so that statements in it can see what encloses them,
            // and popped once the matching end is found. An error skips the pop, but it also ends
            // the parse.
            open_.push_back(self);
            Ending end = block(s.body, self);
            // ELSE ends the first block and starts a second one, which fills the other branch;
            // only one such switch is allowed.
            if (end.word == Word::Else) {
                end = block(s.otherwise, self);
                if (end.word == Word::Else)
                    fail(end.position, "a second ELSE in one IF");
            }
            // Only ENDDO can arrive here in place of ENDIF: ELSE is dealt with above, and block()
            // throws at the end of the text when it has an opener.
            if (end.word != Word::EndIf)
                fail(end.position, "ENDDO where IF needs its ENDIF");
            open_.pop_back();
        } else if (t.atWord("DO")) {
            t.take();
            if (!t.atWord("WHILE"))
                t.fail("expected WHILE after DO");
            t.take();
            s.kind = Statement::Kind::While;
            s.expressions.push_back(parseExpression(t));
            t.expectEnd();
            const Open self{s.kind, s.position};
            open_.push_back(self);
            const Ending end = block(s.body, self);
            if (end.word == Word::Else)
                fail(end.position, "ELSE without IF");
            if (end.word != Word::EndDo)
                fail(end.position, "ENDIF where DO WHILE needs its ENDDO");
            open_.pop_back();
        } else if (t.atWord("EXIT") || t.atWord("LOOP")) {
            // The kind is chosen while the word is still the current token, before take() moves
            // past it. The token is kept so that the error shows the word as the script spells it.
            s.kind = t.atWord("EXIT") ? Statement::Kind::Exit : Statement::Kind::Loop;
            const Token word = t.take();
            if (!insideLoop())
                fail(word.position, word.text + " outside DO WHILE");
            t.expectEnd();
        } else if (t.atWord("QUIT")) {
            t.take();
            s.kind = Statement::Kind::Quit;
            if (!t.at(TokenKind::End))
                s.expressions.push_back(parseExpression(t));
            t.expectEnd();
        } else { // DIMENSION
            // ELSE, ENDIF and ENDDO never get this far, since block() takes them before it calls
            // statement(); that leaves DIMENSION.
            t.take();
            s.kind = Statement::Kind::Dimension;
            do {
                Statement::Array a;
                a.position = t.peek().position;
                a.name = t.expect(TokenKind::Name).text;
                t.expect(TokenKind::LeftParen);
                // The size is kept as an expression, so its value is not checked while parsing.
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
    std::size_t next_ = 0; // the next line to read, from 0
    std::vector<Open> open_;
};

} // namespace

Program parseProgram(const Source &source) { return ProgramParser(source).program(); }

} // namespace pelion::script
