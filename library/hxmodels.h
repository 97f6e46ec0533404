/* The tables of the device library's numbered facts: its board models and its status codes.

   The board models are numbered 1 to 58 with no gaps.

   HX_BOARD_MODELS(X) calls X(number, SUFFIX, brdName, "display string") once per model, in order:
   the constants are HX_PRODUCT_<SUFFIX> and hxPRODUCT_<SUFFIX> (beside HX_PRODUCT_UNKNOWN = 0 and
   HX_PRODUCT_OEM_START = 11000) and hxCDrovel_brd<brdName> (beside hxCDrovel_brdUnknown = 0); the
   display string is what hxDrovel_GetBoardModelString gives for the number. */
#ifndef HXMODELS_H
#define HXMODELS_H

#define HX_BOARD_MODEL_COUNT 58

#define HX_BOARD_MODELS(X) \
    X(1, AL10, AL10, "HX-AL10") \
    X(2, AL25, AL25, "HX-AL25") \
    X(3, AL50, AL50, "HX-AL50") \
    X(4, AL50_REV2, AL50rev2, "HX-AL50 rev2") \
    X(5, AL100, AL100, "HX-AL100") \
    X(6, BR15, BR15, "HX-BR15") \
    X(7, BR35, BR35, "HX-BR35") \
    X(8, BR35_REV2, BR35rev2, "HX-BR35 rev2") \
    X(9, BR75, BR75, "HX-BR75") \
    X(10, BR150, BR150, "HX-BR150") \
    X(11, CD40, CD40, "HX-CD40") \
    X(12, CD80, CD80, "HX-CD80") \
    X(13, CD80_REV2, CD80rev2, "HX-CD80 rev2") \
    X(14, CD160, CD160, "HX-CD160") \
    X(15, CD160_REV2, CD160rev2, "HX-CD160 rev2") \
    X(16, CD325, CD325, "HX-CD325") \
    X(17, DN20, DN20, "HX-DN20") \
    X(18, DN45, DN45, "HX-DN45") \
    X(19, DN90, DN90, "HX-DN90") \
    X(20, DN90_REV3, DN90rev3, "HX-DN90 rev3") \
    X(21, EM12, EM12, "HX-EM12") \
    X(22, EM30, EM30, "HX-EM30") \
    X(23, EM30_REV2, EM30rev2, "HX-EM30 rev2") \
    X(24, EM60, EM60, "HX-EM60") \
    X(25, EM120, EM120, "HX-EM120") \
    X(26, FJ50, FJ50, "HX-FJ50") \
    X(27, FJ100, FJ100, "HX-FJ100") \
    X(28, FJ200, FJ200, "HX-FJ200") \
    X(29, FJ200_REV2, FJ200rev2, "HX-FJ200 rev2") \
    X(30, GL25, GL25, "HX-GL25") \
    X(31, GL70, GL70, "HX-GL70") \
    X(32, GL70_REV2, GL70rev2, "HX-GL70 rev2") \
    X(33, GL140, GL140, "HX-GL140") \
    X(34, HT8, HT8, "HX-HT8") \
    X(35, HT16, HT16, "HX-HT16") \
    X(36, HT32, HT32, "HX-HT32") \
    X(37, HT32_REV2, HT32rev2, "HX-HT32 rev2") \
    X(38, HT64, HT64, "HX-HT64") \
    X(39, IR40, IR40, "HX-IR40") \
    X(40, IR85, IR85, "HX-IR85") \
    X(41, IR85_REV2, IR85rev2, "HX-IR85 rev2") \
    X(42, JN30, JN30, "HX-JN30") \
    X(43, JN60, JN60, "HX-JN60") \
    X(44, JN120, JN120, "HX-JN120") \
    X(45, JN240, JN240, "HX-JN240") \
    X(46, KS15, KS15, "HX-KS15") \
    X(47, KS45, KS45, "HX-KS45") \
    X(48, KS45_REV2, KS45rev2, "HX-KS45 rev2") \
    X(49, KS90, KS90, "HX-KS90") \
    X(50, LM10, LM10, "HX-LM10") \
    X(51, LM20, LM20, "HX-LM20") \
    X(52, LM40, LM40, "HX-LM40") \
    X(53, LM80, LM80, "HX-LM80") \
    X(54, LM80_REV2, LM80rev2, "HX-LM80 rev2") \
    X(55, MR100, MR100, "HX-MR100") \
    X(56, MR200, MR200, "HX-MR200") \
    X(57, MR200_REV2, MR200rev2, "HX-MR200 rev2") \
    X(58, MR400, MR400, "HX-MR400")

/* HX_STATUS_CODES(X) calls X(value, Name, "text") once per device status code, from 0 down to the
   last failure with no gaps: the constant is hxCDrovel_<Name> and the text is the library's own
   description of the status (what hxDrovel_GetErrorString gives for it). */
#define HX_STATUS_CODES(X) \
    X(0, NoError, "No error") \
    X(-1, Failed, "Failed") \
    X(-2, Timeout, "Timeout") \
    X(-3, DoneNotHigh, "Done not high") \
    X(-4, TransferError, "Transfer error") \
    X(-5, CommunicationError, "Communication error") \
    X(-6, InvalidBitstream, "Invalid bitstream") \
    X(-7, FileError, "File error") \
    X(-8, DeviceNotOpen, "Device not open") \
    X(-9, InvalidEndpoint, "Invalid endpoint") \
    X(-10, InvalidBlockSize, "Invalid block size") \
    X(-11, I2CRestrictedAddress, "I2C restricted address") \
    X(-12, I2CBitError, "I2C bit error") \
    X(-13, I2CNack, "I2C nack") \
    X(-14, I2CUnknownStatus, "I2C unknown status") \
    X(-15, UnsupportedFeature, "Unsupported feature") \
    X(-16, FIFOUnderflow, "FIFO underflow") \
    X(-17, FIFOOverflow, "FIFO overflow") \
    X(-18, DataAlignmentError, "Data alignment error") \
    X(-19, InvalidResetProfile, "Invalid reset profile") \
    X(-20, InvalidParameter, "Invalid parameter")

#endif /* HXMODELS_H */
