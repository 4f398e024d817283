// init.cpp template for tests
#include "init.h"
// РєРѕРјРјРµРЅС‚Р°СЂРёР№ РІ UTF-8
// комментарий в cp1251
int VBP[0]=330;
mo.verbp1=0;
mo.vnum = 1;
#define sensor_tip_define
#define CT_OLD
void hw() {
//FZAGFZAG
if (x) fz.tip=T57K2_UN; else fz.tip=T39_NEW;
old_hw_line_skipped_without_looking;  // fzag end
old_hw();
//fzag end
}
//stp=10
switch(fz.tip){
case T39_NEW:
  mo.vnum = 2;
case T57K2_UN:
  mo.vnum = 1; //old
  mo.nmax00=5;
  x = 1; // mo.usil = 3;
  mo.kk01 = 3; // flag not set
  mo.big_reg = 4; // par_kol
  mo.reg=1;mo.usil=9;
  mo.soft_conf =2; //sc
		  sm(1, 2, 3, 4);//sm1
			sox(1,2,3,4);//sox1
			sn(0);//sn1
			snx(0);//snx1
		  sm(1, 2, 3, 4);//sm2
			sox(1,2,3,4);//sox2
			sn(0);//sn2
			snx(0);//snx2
		  sm(1, 2, 3, 4);//sm3
			sox(1,2,3,4);//sox3
			sn(0);//sn3
			snx(0);//snx3
		  sm(1, 2, 3, 4);//sm4
			sox(1,2,3,4);//sox4
			sn(0);//sn4
			snx(0);//snx4
		  sm(1, 2, 3, 4);//sm5
			sox(1,2,3,4);//sox5
			sn(0);//sn5
			snx(0);//snx5
  mo.glp01=1;
  mo.glp01 = 1;
  mo.glp02=1;
  mo.glp11 = 1; // gain
  mo.glp32=1;
  KEY_LINE_HERE old
  other_line;
  //stp=20
#ifdef SH_TEHN
  mo.vnum = 0;
#endif
#ifdef SH_NORM
  mo.big_reg = 4;
  x = 0; // mo.vnum = 3;
  if(fz.tip==6)
    mo.usil = 5;
  mo.vnum = 9;
  mo.usil = 5;
#endif
#ifdef SH_SIP
  mo.vnum = 0;
#endif
//stp=30
  fz.tip = T_OLD; // old type
  mo.vnum = 0;
// end
