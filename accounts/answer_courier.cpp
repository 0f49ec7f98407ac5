#include "answer_courier.h"
