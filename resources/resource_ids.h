#pragma once
// Resource identifiers shared by the resource script and the code.
#define IDI_APP 1
#define IDR_SIDE_PICTURE 101
#define IDR_BTN_BACK 102
#define IDR_BTN_NEXT 103
#define IDR_BTN_EXIT 104
#define IDR_BTN_BROWSE 105
#define IDR_BTN_DATABASE 106
#define IDR_SETTINGS_DEFAULT 110
