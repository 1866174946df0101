/*
 * Prints, copies, compares, frees, renumbers and searches expression trees. Printing and the
 * searches choose by node kind which children they visit, while copying, comparing, freeing and
 * renumbering go through Left, Right and Arguments whatever the kind. The kind switches work with
 * the current numbers, so a tree turned to legacy kinds has to be turned back before it is printed
 * or searched. Nodes hold their children by plain pointers and those are deleted with the tree, so
 * a child must not belong to two trees.
 */
#include "storage/expr/expression_tree.h"

#include <vector>

#include "storage/lib/ansi_text.h"
#include "storage/lib/plan_text.h"

namespace vovida {

namespace {

void AppendText(const TExpToken* Node, std::string& Out);

void AppendExtendedBinary(const TExpToken* Node, std::string& Out) {
    const auto& args = Node->Arguments;
    // Argument 0 is the tested value, and the operator's text stands between it and the others.
    // For the arguments A, 1 and 5, IN gives "A IN (1 , 5)" and BETWEEN gives "A BETWEEN 1 AND 5".
    AppendText(Node->GetArgument(0), Out);
    Out += ' ';
    Out += Node->Text;
    switch (Node->Code) {
        case kExpIn:
        case kExpNotIn:
            Out += " (";
            AppendText(Node->GetArgument(1), Out);
            for (std::size_t i = 2; i < args.size(); ++i) {
                Out += " , ";
                AppendText(args[i], Out);
            }
            Out += ')';
            break;
        case kExpBetween:
        case kExpNotBetween:
            Out += ' ';
            AppendText(Node->GetArgument(1), Out);
            for (std::size_t i = 2; i < args.size(); ++i) {
                Out += " AND ";
                AppendText(args[i], Out);
            }
            break;
        default:  // LIKE, NOT LIKE, IN (SELECT ...), NOT IN (SELECT ...)
            for (std::size_t i = 1; i < args.size(); ++i) {
                Out += ' ';
                AppendText(args[i], Out);
            }
            break;
    }
}

void AppendFunction(const TExpToken* Node, std::string& Out) {
    Out += Node->Text;
    Out += '(';
    switch (Node->Code) {
        case kExpLeftTrim:
        case kExpRightTrim:
        case kExpAllTrim:
            // The side to trim is held in the function code and not in an argument, so it is
            // written back as a word before the two arguments.
            Out += Node->Code == kExpLeftTrim    ? "LEADING"
                   : Node->Code == kExpRightTrim ? "TRAILING"
                                                 : "BOTH";
            Out += ' ';
            AppendText(Node->GetArgument(0), Out);
            Out += ',';
            AppendText(Node->GetArgument(1), Out);
            break;
        case kExpCast:
            AppendText(Node->GetArgument(0), Out);
            Out += ',';
            // The target of a CAST is the result type of the node itself; the only argument is the
            // value.
            Out += FieldTypeToSQLText(Node->Type, Node->Subtype,
                                      static_cast<std::uint16_t>(Node->Size), Node->Scale);
            break;
        default:
            if (Node->Code >= kExpExtractYear && Node->Code <= kExpExtractMSecond) {
                // The name is found by its distance from kExpExtractYear, so the extract codes
                // must stay consecutive and in the order of kExtractPartNames.
                Out += kExtractPartNames[Node->Code - kExpExtractYear];
                Out += ',';
                AppendText(Node->GetArgument(0), Out);
                break;
            }
            for (std::size_t i = 0; i < Node->Arguments.size(); ++i) {
                if (i > 0) Out += ',';
                AppendText(Node->Arguments[i], Out);
            }
            break;
    }
    Out += ')';
}

void AppendText(const TExpToken* Node, std::string& Out) {
    if (!Node) return;
    switch (Node->Kind) {
        case kNodeUnary:
            Out += Node->Text;
            if (Node->Code == kExpNot) {
                Out += ' ';
                AppendText(Node->Left, Out);
            }
            break;
        case kNodeBinary:
        case kNodeCompare:
            AppendText(Node->Left, Out);
            Out += ' ';
            Out += Node->Text;
            Out += ' ';
            AppendText(Node->Right, Out);
            break;
        case kNodeExtendedBinary: AppendExtendedBinary(Node, Out); break;
        case kNodeFunction: AppendFunction(Node, Out); break;
        default: Out += Node->Text; break;
    }
}

}  // namespace

std::string ExpressionToText(const TExpToken* Tree) {
    std::string out;
    AppendText(Tree, out);
    return out;
}

TExpressionTree CopyExpression(const TExpToken* Tree) {
    if (!Tree) return nullptr;
    TExpressionTree copy = NewExpToken();
    copy->Assign(*Tree);
    // The copy shares the source's operands and arguments until each is replaced by
    // its own copy; clear them first, so that a failure on the way frees only what
    // the copy made.
    copy->Left = nullptr;
    copy->Right = nullptr;
    for (auto& argument : copy->Arguments) argument = nullptr;
    // release() hands the new subtree over to the node's plain pointer; from then on it is freed
    // together with copy, also when a later operand or argument fails.
    copy->Left = CopyExpression(Tree->Left).release();
    copy->Right = CopyExpression(Tree->Right).release();
    for (std::size_t i = 0; i < Tree->Arguments.size(); ++i)
        copy->Arguments[i] = CopyExpression(Tree->Arguments[i]).release();
    return copy;
}

bool ExpressionsEqual(const TExpToken* A, const TExpToken* B) {
    // At least one side is nil here, so the pointers are equal just when both are.
    if (!A || !B) return A == B;
    if (!ExpressionsEqual(A->Left, B->Left)) return false;
    if (!ExpressionsEqual(A->Right, B->Right)) return false;
    // The counts are compared first because the loop uses A's count to index B's arguments.
    if (A->Arguments.size() != B->Arguments.size()) return false;
    for (std::size_t i = 0; i < A->Arguments.size(); ++i)
        if (!ExpressionsEqual(A->Arguments[i], B->Arguments[i])) return false;
    return A->IsEqual(*B);
}

void FreeExpression(TExpToken*& Tree) noexcept {
    if (!Tree) return;
    // An explicit stack instead of recursion. Each node is taken off, its children
    // pushed, and the node itself deleted; the order of deletion does not matter.
    std::vector<TExpToken*> pending;
    // Moves a child onto the stack; it leaves the node only once it is on the stack.
    auto take = [&pending](TExpToken*& child) {
        if (!child) return;
        pending.push_back(child);
        child = nullptr;
    };
    TExpToken* node = Tree;
    // The caller's pointer is cleared before the first delete, so it does not refer to a freed
    // node at any moment.
    Tree = nullptr;
    for (;;) {
        try {
            take(node->Left);
            take(node->Right);
            for (TExpToken*& argument : node->Arguments) take(argument);
        } catch (...) {
            // Out of memory for the stack: free what remains by recursion instead.
            FreeExpression(node->Left);
            // Children that were already taken are nil in the node and wait in pending, so nothing
            // is freed twice. The loop goes on with them once this node is deleted.
            FreeExpression(node->Right);
            for (TExpToken*& argument : node->Arguments) FreeExpression(argument);
        }
        delete node;
        if (pending.empty()) break;
        // The last child pushed is taken first: under a root with operands L and R, R and
        // everything below it go before L.
        node = pending.back();
        pending.pop_back();
    }
}

std::uint8_t KindToLegacyKind(std::uint8_t Kind) {
    // These cases mirror those of KindFromLegacyKind. A case added to one switch needs its partner
    // in the other, or a tree converted there and back ends up with different kinds.
    switch (Kind) {
        case kNodeExtendedBinary: return 12;
        case kNodeColumn: return 4;
        case kNodeConstant: return 5;
        case kNodeUnused: return 6;
        case kNodeFunction: return 10;
        default: return Kind;  // unary, binary and compare operators keep their numbers
    }
}

std::uint8_t KindFromLegacyKind(std::uint8_t LegacyKind) {
    switch (LegacyKind) {
        case 12: return kNodeExtendedBinary;
        case 4: return kNodeColumn;
        case 5: return kNodeConstant;
        case 6: return kNodeUnused;
        case 10: return kNodeFunction;
        default: return LegacyKind;
    }
}

namespace {

void ConvertKinds(TExpToken* Node, std::uint8_t (*Convert)(std::uint8_t)) {
    if (!Node) return;
    // Children are reached through all the child fields and not by kind, so the walk works the
    // same whichever numbering the nodes have at the moment.
    ConvertKinds(Node->Left, Convert);
    ConvertKinds(Node->Right, Convert);
    for (TExpToken* argument : Node->Arguments) ConvertKinds(argument, Convert);
    Node->Kind = Convert(Node->Kind);
}

}  // namespace

void ConvertExpressionToLegacyKinds(TExpToken* Tree) {
    ConvertKinds(Tree, KindToLegacyKind);
}

void ConvertExpressionFromLegacyKinds(TExpToken* Tree) {
    ConvertKinds(Tree, KindFromLegacyKind);
}

const TExpToken* FindColumnReference(const TExpToken* Tree) {
    if (!Tree) return nullptr;
    switch (Tree->Kind) {
        // The casts select this const overload. The child pointers are not const, and without the
        // cast the call would go through the forwarding overload below.
        case kNodeUnary: return FindColumnReference(static_cast<const TExpToken*>(Tree->Left));
        case kNodeBinary:
        case kNodeCompare:
            if (const TExpToken* found = FindColumnReference(static_cast<const TExpToken*>(Tree->Left)))
                return found;
            return FindColumnReference(static_cast<const TExpToken*>(Tree->Right));
        case kNodeExtendedBinary:
        case kNodeFunction:
            for (const TExpToken* argument : Tree->Arguments)
                if (const TExpToken* found = FindColumnReference(argument)) return found;
            return nullptr;
        case kNodeColumn: return Tree;
        default: return nullptr;
    }
}

TExpToken* FindColumnReference(TExpToken* Tree) {
    // Dropping const is allowed here because the tree came in through a non-const pointer.
    return const_cast<TExpToken*>(FindColumnReference(static_cast<const TExpToken*>(Tree)));
}

TExpToken* FindLatestNode(TExpToken* Tree) {
    if (!Tree) return nullptr;
    switch (Tree->Kind) {
        case kNodeUnary: return Tree->Left ? FindLatestNode(Tree->Left) : Tree;
        case kNodeBinary:
        case kNodeCompare: {
            TExpToken* left = FindLatestNode(Tree->Left);
            TExpToken* right = FindLatestNode(Tree->Right);
            // With one operand missing the other one decides, and with both missing the operator
            // itself is returned, so the result is nil for a nil tree alone.
            if (!left || !right) return right ? right : left ? left : Tree;
            // Columns can be compared only within one line, so the line decides first. For A + B *
            // C on one line, the right operand yields C, which then wins over A.
            if (left->Line != right->Line) return left->Line > right->Line ? left : right;
            return left->Column > right->Column ? left : right;
        }
        default: return Tree;
    }
}

std::uint8_t GetAggregateCode(std::string_view Name) {
    static constexpr struct {
        const char* Name;
        std::uint8_t Code;
    } kAggregates[] = {{"SUM", kExpSum}, {"RUNSUM", kExpRunSum}, {"COUNT", kExpCount},
                       {"MIN", kExpMin}, {"MAX", kExpMax},       {"AVG", kExpAvg},
                       {"STDDEV", kExpStdDev}};
    for (const auto& aggregate : kAggregates)
        if (AnsiSameText(Name, aggregate.Name)) return aggregate.Code;
    return 0;
}

}  // namespace vovida
