#pragma once
// How a terminal run answers the wizard's message boxes: notices are only
// acknowledged; instructions and questions need the operator, or --yes,
// which takes each box's safe answer.
#include <string>

#include "ui/MessageBoxInfo.h"

enum class EBoxKind {
    Notice,       // OK alone, nothing to decide: acknowledged
    Instruction,  // OK alone, but the operator must act first (power cycle)
    Question,     // more than one answer
};

struct CBoxClass {
    std::string strName;   // how messages name the box
    EBoxKind kind = EBoxKind::Notice;
    int nSafeAnswer = 0;   // what --yes answers
    bool bCancelQuestion = false;  // the sheet's "may I close?" question
    bool bOtherInstance = false;   // another wizard runs; this one ends
};

class CBoxPolicy {
public:
    static CBoxClass Classify(const CMessageBoxInfo& info);
    // "Yes", "No", "OK", "Cancel".
    static std::string AnswerName(int answer);
};
