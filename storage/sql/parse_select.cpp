// The SELECT statement:
//
//   SELECT ( @@IDENTITY | select-body )
//   select-body: [ALL] [DISTINCT] item {, item} [INTO table] FROM from-item {, from-item}
//     [WHERE condition] [GROUP BY item {, item}] [HAVING condition] [order-by]
//     [TOP n] [LOCALE ...] [ENCRYPTED WITH '...'] [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS]
//     [")" when the statement began with "("]
//     { (UNION | INTERSECT | EXCEPT) [ALL | DISTINCT] select } [order-by] [tail options]
//
// A set partner parses no ORDER BY of its own: the ORDER BY after the last partner
// belongs to the first query, and so do the options after it; options written
// before it belong to the last partner. An ORDER BY before a set operation ends the
// statement there. An IN (SELECT ...) operand without ORDER BY is ordered on its
// first column.
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// Aggregates and "*" are accepted only in the select list; GROUP BY and ORDER BY items are parsed
// with the smaller set below.
constexpr std::uint32_t kSelectItemFlags =
    AllowAggregates | AllowStar | AllowQualifiedNames | AllowPredicates;
constexpr std::uint32_t kOrderItemFlags = AllowQualifiedNames | AllowPredicates;

// Relies on the aggregate codes lying in one unbroken range from kExpSum to kExpStdDev. A new
// aggregate needs a code inside it and a case in AggregateKindOf, or it ends up as kAggregateNone.
bool IsAggregate(const TExpToken* Node) {
    return Node && Node->Kind == kNodeFunction && Node->Code >= kExpSum && Node->Code <= kExpStdDev;
}

std::uint8_t AggregateKindOf(std::uint8_t Code) {
    switch (Code) {
        case kExpSum: return kAggregateSum;
        case kExpRunSum: return kAggregateRunSum;
        case kExpMin: return kAggregateMin;
        case kExpMax: return kAggregateMax;
        case kExpAvg: return kAggregateAvg;
        case kExpStdDev: return kAggregateStdDev;
        case kExpCount: return kAggregateCount;
        default: return kAggregateNone;
    }
}

// The first column reference of Node that no aggregate encloses, in text order.
TExpToken* FindColumnOutsideAggregate(TExpToken* Node) {
    // The search does not enter an aggregate: for SUM(a) + b it passes over a and returns b. Null
    // children end here too, so the loops below need no test of their own.
    if (!Node || IsAggregate(Node)) return nullptr;
    if (Node->Kind == kNodeColumn) return Node;
    for (TExpToken* child : {Node->Left, Node->Right})
        if (TExpToken* found = FindColumnOutsideAggregate(child)) return found;
    for (TExpToken* argument : Node->Arguments)
        if (TExpToken* found = FindColumnOutsideAggregate(argument)) return found;
    return nullptr;
}

}  // namespace

// Parses outer queries, sub-queries and set partners alike. SubQueryKind and SetOperationKind must
// be set before the call, as they decide which clauses are read here and which are left to the
// caller.
void TDataQuery::ParseSelect() {
    TExpressionParser& p = Parser();
    // The two signs arrive as separate tokens. This form has no FROM clause, so it returns before
    // any table or result column is set up.
    if (p.IsTokenKind('@')) {
        p.NextToken();
        p.RequireToken('@');
        p.NextToken();
        p.ExpectKeyword("IDENTITY");
        p.NextToken();
        Identity = true;
        ExpectEndOfStatement();
        return;
    }
    SkipKeyword("ALL");
    if (SkipKeyword("DISTINCT")) Distinct = true;
    do ParseSelectItem();
    while (p.SkipToken(','));
    // True only for a lone "*"; SELECT *, a has two result columns and leaves it false.
    SelectAll = ResultColumns.size() == 1 && ResultColumns.front()->ColumnName == "*";
    if (p.IsKeyword("INTO")) {
        if (ParentQuery) p.RaiseInvalidExpression();
        p.NextToken();
        LiveRequested = false;
        TargetTable = ParseTableName();
    }
    p.ExpectKeyword("FROM");
    p.NextToken();
    // COMMIT is a stop word only under INSERT, whose commit clause can follow directly: in INSERT
    // INTO t SELECT * FROM s COMMIT FLUSH it must not become the correlation name of s.
    const bool insertSelect = SubQueryKind == kSubQueryInsertSelect;
    do {
        if (insertSelect)
            ParseFromItem({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP",
                           "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE",
                           "UNION", "INTERSECT", "EXCEPT", "COMMIT"});
        else
            ParseFromItem({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP",
                           "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE",
                           "UNION", "INTERSECT", "EXCEPT"});
    } while (p.SkipToken(',') && (SeveralTables = true));
    ParseWhere();
    if (p.IsKeyword("GROUP")) {
        p.NextToken();
        p.ExpectKeyword("BY");
        p.NextToken();
        Grouped = true;
        do ParseGroupItem();
        while (p.SkipToken(','));
    }
    // HAVING is accepted without GROUP BY, and unlike WHERE's place before grouping, its
    // expression is parsed with aggregates allowed.
    if (p.IsKeyword("HAVING")) {
        p.NextToken();
        HasHaving = true;
        HavingPresent = true;
        HavingCondition = p.ParseExpression(AllowAggregates | AllowQualifiedNames | AllowPredicates);
    }
    const bool partner = SetOperationKind != 0;
    if (!partner) ParseOrderBy();
    ParseTailOptions();
    // The closing parenthesis is taken before any set operation, so that in (SELECT ...) UNION ...
    // it ends the first query alone.
    if (Parenthesised) p.ExpectToken(')');
    // Only a written ORDER BY rules out set operations. The one added for an IN operand does not,
    // so IN (SELECT a FROM t UNION SELECT b FROM u) still reaches its UNION.
    if (!partner && !(HasOrderBy && !OrderByAdded)) ParseSetOperations();
    // A nested query stops at the first token it does not know, such as a closing parenthesis or
    // COMMIT, and leaves it to the query around it.
    if (!partner && SubQueryKind == kSubQueryNone) ExpectEndOfStatement();
}

// Partners form a flat list in text order: for A UNION B EXCEPT C, both B and C are added to A. A
// partner never enters this loop itself, because ParseSelect skips it when SetOperationKind is
// set.
void TDataQuery::ParseSetOperations() {
    TExpressionParser& p = Parser();
    bool any = false;
    for (;;) {
        std::uint8_t kind;
        if (p.IsKeyword("UNION"))
            kind = kSetUnion;
        else if (p.IsKeyword("INTERSECT"))
            kind = kSetIntersect;
        else if (p.IsKeyword("EXCEPT"))
            kind = kSetExcept;
        else
            break;
        p.NextToken();
        if (p.IsKeyword("ALL")) {
            // Depends on each ALL kind being numbered one above its plain kind. DISTINCT is the
            // default, so writing it changes nothing.
            ++kind;
            p.NextToken();
        } else if (p.IsKeyword("DISTINCT")) {
            p.NextToken();
        }
        auto partner = std::make_unique<TDataQuery>(Statement);
        partner->LiveRequested = true;
        // Has to be in place before ParseNestedQuery, or the partner would take the trailing ORDER
        // BY and the set operations after it for itself.
        partner->SetOperationKind = kind;
        TDataQuery& added = *partner;
        AddSetPartner(std::move(partner));
        ParseNestedQuery(added);
        any = true;
    }
    // Without a partner, ParseSelect has already read the ORDER BY and the options, and a second
    // round would accept them twice.
    if (!any) return;
    ParseOrderBy();
    ParseTailOptions();
}

// ---------------------------------------------------------------------------
// Select items

void TDataQuery::AnalyseAggregate(TResultField& Field, const TExpToken& Aggregate) {
    // An aggregate inside another one's first argument is refused, as in SUM(MAX(a)).
    const TExpToken* argument = Aggregate.GetArgument(0);
    if (argument && ContainsAggregate(argument))
        Verifier().RaiseNodeError(const_cast<TExpToken*>(&Aggregate),
                                  "Invalid nesting of aggregate functions");
    Field.AggregateKind = AggregateKindOf(Aggregate.Code);
    if (Aggregate.Code == kExpRunSum) HasRunSum = true;
    if (Aggregate.Code == kExpAvg) HasAvg = true;
    if (Aggregate.Code == kExpStdDev) HasStdDev = true;
    // SUM(a) keeps a as its source column and is not computed; SUM(a * 2) is, and so is an
    // aggregate without a first argument.
    if (argument && argument->Kind == kNodeColumn) {
        Field.Computed = 0;
        Field.TableName = argument->TableName;
        Field.ColumnName = argument->Name;
        Field.ResultName.clear();  // validation names the column
    } else {
        Field.Computed = 1;
        ComputedColumns = true;
    }
}

// Gives each aggregate found in a larger expression a column of its own in AggregateColumns:
// SUM(a) / COUNT(b) adds two. The node stays in its tree and is linked to the copy its column
// holds.
void TDataQuery::ExtractAggregates(TExpToken* Node) {
    if (!Node || Node->Kind == kNodeCompare) return;
    if (IsAggregate(Node)) {
        auto field = std::make_unique<TResultField>(*this);
        field->Expression = CopyExpression(Node);
        field->ExtractedAggregate = true;
        field->ExpressionText = ToShortString(ExpressionToText(Node));
        AnalyseAggregate(*field, *Node);
        // A plain pointer into the field's tree. It survives the move below, as the field itself
        // stays where it is, but it would dangle if the field were removed or its Expression
        // replaced.
        Node->Link = field->Expression.get();
        AggregateColumns.push_back(std::move(field));
        return;
    }
    ExtractAggregates(Node->Left);
    ExtractAggregates(Node->Right);
    for (TExpToken* argument : Node->Arguments) ExtractAggregates(argument);
}

void TDataQuery::ParseSelectItem() {
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    TExpressionTree expression = p.ParseExpression(kSelectItemFlags);
    // AS is optional. Without it, INTO and FROM end the item instead of naming it, so SELECT a
    // FROM t gives a no alias.
    TExpressionTree alias;
    if (p.IsKeyword("AS")) {
        p.NextToken();
        alias = p.ParsePrimary(AllowQualifiedNames | AllowPredicates);
    } else if (p.IsNameToken() && !p.IsKeyword("INTO") && !p.IsKeyword("FROM")) {
        alias = p.ParsePrimary(AllowQualifiedNames | AllowPredicates);
    }
    auto field = std::make_unique<TResultField>(*this);
    field->ExpressionText = ToShortString(p.GetClauseText());
    TExpToken* node = expression.get();
    if (node->Kind == kNodeColumn) {
        field->Computed = 0;
        field->TableName = node->TableName;
        field->SetColumnName(node->Name);
    } else if (IsAggregate(node)) {
        // Tested before ContainsAggregate, so that an item that is just an aggregate becomes the
        // aggregate column itself and only embedded ones are extracted.
        AnalyseAggregate(*field, *node);
    } else if (ContainsAggregate(node)) {
        // Every column left outside the aggregates is an error here, even one that GROUP BY names,
        // since that clause has not been read yet: SUM(a) + b fails on b.
        ExtractAggregates(node);
        if (TExpToken* column = FindColumnOutsideAggregate(node))
            Verifier().RaiseNodeError(column, "Invalid use of non-aggregated column in expression");
        field->Computed = 1;
        field->HasAggregates = true;
        ComputedColumns = true;
        AggregateInExpression = true;
    } else {
        field->Computed = 1;
        ComputedColumns = true;
    }
    // Moved only after the analysis, which works through the raw pointer. The nodes keep their
    // addresses, and with them the links set by ExtractAggregates.
    field->Expression = std::move(expression);
    if (alias) {
        if (alias->Kind != kNodeColumn) Verifier().RequireColumn(alias.get());
        // Comes after the item's own analysis, so that the alias replaces the result name
        // SetColumnName took from the column.
        field->ResultName = alias->Name;
        field->DefaultName = false;
        field->Alias = std::move(alias);
    }
    ResultColumns.push_back(std::move(field));
}

// ---------------------------------------------------------------------------
// GROUP BY, ORDER BY

template <typename TItem>
void TDataQuery::TakeOrderItem(TItem& Item, TExpressionTree Node) {
    Item.ItemText = ToShortString(Parser().GetClauseText());
    // An item names a column or gives its position: ORDER BY b fills ColumnName, ORDER BY 2 sets
    // ColumnNumber to 2. Other kinds of node go to the verifier.
    if (Node->Kind == kNodeColumn) {
        Item.TableName = Node->TableName;
        Item.ColumnName = Node->Name;
    } else if (Node->Kind == kNodeConstant) {
        Verifier().RequireInteger(Node.get(), false);
        std::int64_t number = Node->Type == kTypeLargeInt
                                  ? static_cast<std::int64_t>(GetLE64(Node->Value()))
                                  : GetIntegerValue(Node->Type, Node->Value());
        // Clamped so that the cast cannot wrap: 5000000000 becomes 2147483647, where a plain cast
        // would give 705032704, an unrelated position. Whether such a column exists is not checked
        // here.
        if (number > INT32_MAX) number = INT32_MAX;
        if (number < INT32_MIN) number = INT32_MIN;
        Item.ColumnNumber = static_cast<std::int32_t>(number);
    } else {
        Verifier().RequireColumnOrConstant(Node.get());
    }
    Item.Item = std::move(Node);
}

void TDataQuery::ParseGroupItem() {
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    TExpressionTree node = p.ParsePrimary(kOrderItemFlags);
    auto item = std::make_unique<TGroupByField>(*this);
    TakeOrderItem(*item, std::move(node));
    GroupByList.push_back(std::move(item));
}

void TDataQuery::ParseOrderItem() {
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    TExpressionTree node = p.ParsePrimary(kOrderItemFlags);
    auto item = std::make_unique<TOrderByField>(*this);
    // The direction follows the primary in the text, so it is read before the item takes over the
    // node. GROUP BY items have none.
    item->Descending = ParseDirection();
    TakeOrderItem(*item, std::move(node));
    OrderByList.push_back(std::move(item));
}

void TDataQuery::ParseOrderBy() {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("ORDER")) {
        p.SaveTokenPosition();
        p.NextToken();
        p.ExpectKeyword("BY");
        p.NextToken();
        HasOrderBy = true;
        do ParseOrderItem();
        while (p.SkipToken(','));
        if (SkipKeyword("NOCASE")) OrderByNoCase = true;
        return;
    }
    // This also makes the second call, from ParseSetOperations, harmless: the default order is
    // added once, and only for an IN operand.
    if (SubQueryKind != kSubQueryIn || HasOrderBy || OrderByAdded) return;
    // An IN (SELECT ...) operand is ordered on its first column.
    HasOrderBy = true;
    OrderByAdded = true;
    OrderByNoCase = false;
    auto item = std::make_unique<TOrderByField>(*this);
    item->ItemText = "1";
    item->ColumnNumber = 1;
    // Built by hand to match what a written ORDER BY 1 would leave: text, position and a constant
    // node. Type and size describe the four little-endian bytes stored below.
    item->Item = NewNodeAtToken(kNodeConstant, "1");
    item->Item->Type = kTypeInteger;
    item->Item->Size = 4;
    PutLE32(item->Item->Value(), 1);
    OrderByList.push_back(std::move(item));
}

// Each option may be missing, but the order is fixed: a TOP written after LOCALE is not picked up,
// because its test has already passed. TOP 0 is accepted.
void TDataQuery::ParseTailOptions() {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("TOP")) {
        p.NextToken();
        TopCount = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
    }
    if (p.IsKeyword("LOCALE")) ParseLocale();
    if (p.IsKeyword("ENCRYPTED")) ParseEncryption();
    ParseJoinOptions();
}

// ---------------------------------------------------------------------------

void TResultField::SetColumnName(const std::string& Name) {
    // The first real name also becomes the result name; later changes leave that alone. After "*",
    // ResultName is still empty, so a following call with "a" fills it, and one with "b" after
    // that changes only ColumnName.
    if (Name == ColumnName) return;
    ColumnName = Name;
    if (ResultName.empty() && Name != "*") ResultName = Name;
}

}  // namespace vovida
