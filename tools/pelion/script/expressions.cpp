/*
 * Turns tokens into an expression tree by recursive descent. TokenCursor steps through the token
 * list and reports syntax errors at its current position. ExpressionParser has a method for each
 * level of precedence, from .OR. down to single operands, and gets operands from the next tighter
 * level. parseExpression() stops at the first token that cannot continue the expression and leaves
 * the cursor there, so the caller must check what follows, for instance with expectEnd().
 */
#include "expressions.h"

#include <cctype>

namespace pelion::script {

const Token &TokenCursor::peek(std::size_t ahead) const
{
    // Looking past the end gives the last token again, so callers need no bounds check; the list
    // must hold at least one token.
    const std::size_t at = at_ + ahead;
    return at < tokens_.size() ? tokens_[at] : tokens_.back();
}

bool TokenCursor::atWord(std::string_view word, std::size_t ahead) const
{
    const Token &t = peek(ahead);
    if (t.kind != TokenKind::Name || t.text.size() != word.size())
        return false;
    // word must be given in upper case, since just the token's letters are raised.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i])
            return false;
    return true;
}

const Token &TokenCursor::take()
{
    // Bound before the step, so the caller gets the token just passed. The cursor does not move
    // beyond the last token, and peek() goes on giving it.
    const Token &t = peek();
    if (at_ + 1 < tokens_.size())
        ++at_;
    return t;
}

bool TokenCursor::takeIf(TokenKind kind)
{
    if (!at(kind))
        return false;
    take();
    return true;
}

const Token &TokenCursor::expect(TokenKind kind)
{
    if (!at(kind))
        fail("expected " + describe(kind) + ", found " + describe(peek().kind));
    return take();
}

void TokenCursor::fail(const std::string &message) const
{
    throw ScriptError(ScriptError::Kind::Syntax, peek().position, message);
}

void TokenCursor::expectEnd()
{
    if (!at(TokenKind::End))
        fail("expected the end of the statement, found " + describe(peek().kind));
}

namespace {

ExpressionPtr make(Expression::Kind kind, Position position)
{
    auto e = std::make_unique<Expression>();
    e->kind = kind;
    e->position = position;
    return e;
}

// The node takes the operator's position, so a type mismatch or a division by zero is reported at
// the operator.
ExpressionPtr binary(const Token &op, ExpressionPtr left, ExpressionPtr right)
{
    ExpressionPtr e = make(Expression::Kind::Binary, op.position);
    e->op = op.kind;
    e->left = std::move(left);
    e->right = std::move(right);
    return e;
}

bool isComparison(TokenKind kind)
{
    switch (kind) {
    case TokenKind::Equal:
    case TokenKind::ExactlyEqual:
    case TokenKind::NotEqual:
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
        return true;
    default:
        return false;
    }
}

class ExpressionParser {
public:
    explicit ExpressionParser(TokenCursor &tokens) : tokens_(tokens) {}

    // Also entered again for parentheses and arguments, which is why a nesting level is counted
    // here. A chain groups to the left: a .OR. b .OR. c becomes (a .OR. b) .OR. c.
    ExpressionPtr orExpression()
    {
        const Nested nested(*this);
        ExpressionPtr left = andExpression();
        while (tokens_.at(TokenKind::Or)) {
            const Token op = tokens_.take();
            left = binary(op, std::move(left), andExpression());
        }
        return left;
    }

private:
    // Parentheses, arguments, signs and .NOT. nest by recursion: deeper
    // than this an expression is refused, rather than the stack overrun.
    static constexpr int kDeepestNesting = 100;

    // One level of nesting, for the life of the object.
    class Nested {
    public:
        explicit Nested(ExpressionParser &parser) : parser_(parser)
        {
            // The test precedes the increment: when fail() throws, the destructor does not run, so
            // depth_ stays balanced. The outermost expression takes one level, so 99 nested
            // parentheses pass and the hundredth is refused.
            if (parser_.depth_ == kDeepestNesting)
                parser_.tokens_.fail("the expression nests too deeply");
            ++parser_.depth_;
        }
        ~Nested() { --parser_.depth_; }
        Nested(const Nested &) = delete;
        Nested &operator=(const Nested &) = delete;

    private:
        ExpressionParser &parser_;
    };

    ExpressionPtr andExpression()
    {
        ExpressionPtr left = notExpression();
        while (tokens_.at(TokenKind::And)) {
            const Token op = tokens_.take();
            left = binary(op, std::move(left), notExpression());
        }
        return left;
    }

    ExpressionPtr notExpression()
    {
        // .NOT. binds looser than a comparison, so .NOT. a = b means .NOT. (a = b). A level is
        // counted just when the operator is present.
        if (!tokens_.at(TokenKind::Not))
            return comparison();
        const Nested nested(*this);
        const Token op = tokens_.take();
        ExpressionPtr e = make(Expression::Kind::Unary, op.position);
        e->op = op.kind;
        e->left = notExpression();
        return e;
    }

    ExpressionPtr comparison()
    {
        ExpressionPtr left = sum();
        if (!isComparison(tokens_.peek().kind))
            return left;
        const Token op = tokens_.take();
        // The right side is a sum, so a second comparison is left over and refused below.
        // Parentheses start a new expression, which makes (a < b) = c acceptable.
        left = binary(op, std::move(left), sum());
        if (isComparison(tokens_.peek().kind))
            tokens_.fail("comparisons do not chain: use .AND. between them");
        return left;
    }

    ExpressionPtr sum()
    {
        ExpressionPtr left = product();
        // The loop groups to the left: 10 - 4 - 3 becomes (10 - 4) - 3 and gives 3, where
        // recursion on the right would give 9.
        while (tokens_.at(TokenKind::Plus) || tokens_.at(TokenKind::Minus)) {
            const Token op = tokens_.take();
            left = binary(op, std::move(left), product());
        }
        return left;
    }

    ExpressionPtr product()
    {
        ExpressionPtr left = unary();
        while (tokens_.at(TokenKind::Star) || tokens_.at(TokenKind::Slash)) {
            const Token op = tokens_.take();
            left = binary(op, std::move(left), unary());
        }
        return left;
    }

    ExpressionPtr unary()
    {
        // Signs bind tighter than * and /, so -2 * 3 is (-2) * 3.
        if (!tokens_.at(TokenKind::Minus) && !tokens_.at(TokenKind::Plus))
            return primary();
        const Nested nested(*this);
        const Token op = tokens_.take();
        ExpressionPtr e = make(Expression::Kind::Unary, op.position);
        e->op = op.kind;
        e->left = unary();
        return e;
    }

    ExpressionPtr primary()
    {
        const Token &t = tokens_.peek();
        switch (t.kind) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::True:
        case TokenKind::False: {
            ExpressionPtr e = make(Expression::Kind::Literal, t.position);
            e->value = t.kind == TokenKind::Number ? ScriptValue::number(t.number)
                       : t.kind == TokenKind::String
                           ? ScriptValue::text(t.text)
                           : ScriptValue::logical(t.kind == TokenKind::True);
            tokens_.take();
            return e;
        }
        case TokenKind::Name:
            return nameOrCall();
        // Parentheses get no node of their own, since the shape of the inner tree already holds
        // the grouping.
        case TokenKind::LeftParen: {
            tokens_.take();
            ExpressionPtr e = orExpression();
            tokens_.expect(TokenKind::RightParen);
            return e;
        }
        case TokenKind::At:
            tokens_.fail("a reference (@name) can only be an argument of a function");
        default:
            tokens_.fail("expected an expression, found " + describe(t.kind));
        }
    }

    ExpressionPtr nameOrCall()
    {
        // A name followed by a parenthesis becomes a Call even when it is an array element; the
        // interpreter tells them apart at run time.
        const Token name = tokens_.take();
        if (!tokens_.at(TokenKind::LeftParen)) {
            ExpressionPtr e = make(Expression::Kind::Variable, name.position);
            e->name = name.text;
            return e;
        }
        tokens_.take();
        ExpressionPtr e = make(Expression::Kind::Call, name.position);
        e->name = name.text;
        if (tokens_.takeIf(TokenKind::RightParen))
            return e;
        // After a comma another argument must follow, so f(1,) fails in primary() at the closing
        // parenthesis.
        do {
            e->arguments.push_back(argument());
        } while (tokens_.takeIf(TokenKind::Comma));
        if (!tokens_.at(TokenKind::RightParen))
            tokens_.fail("expected ',' or ')' in the arguments of " + name.text + ", found " +
                         describe(tokens_.peek().kind));
        tokens_.take();
        return e;
    }

    // A reference must be the whole argument: after the name nameOrCall() wants a comma or a
    // closing parenthesis, so @x + 1 is refused.
    ExpressionPtr argument()
    {
        if (!tokens_.at(TokenKind::At))
            return orExpression();
        const Token at = tokens_.take();
        if (!tokens_.at(TokenKind::Name))
            tokens_.fail("expected a variable name after @");
        ExpressionPtr e = make(Expression::Kind::Reference, at.position);
        e->name = tokens_.take().text;
        return e;
    }

    TokenCursor &tokens_;
    int depth_ = 0;
};

} // namespace

ExpressionPtr parseExpression(TokenCursor &tokens) { return ExpressionParser(tokens).orExpression(); }

} // namespace pelion::script
