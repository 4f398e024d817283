// init.cpp template for tests
#include "init.h"
// РєРѕРјРјРµРЅС‚Р°СЂРёР№ РІ UTF-8
// комментарий в cp1251
int VBP[0]=330;
mo.verbp1=0;
mo.vnum = 1;
#define sensor_tip_define
#define CT57K2_UN
void hw() {
//FZAGFZAG
if (x) fz.tip=T57K2_UN; else fz.tip=T39_NEW;
// @FZAG@
// fzag verbp=329.6
// плата датчика
// РїР»Р°С‚Р° UTF-8
hw_reg(4);
hw_reg(5);
hw_reg(6);
hw_reg(7);
hw_reg(8);
hw_reg(9);
hw_reg(10);
hw_reg(11);
hw_reg(12);
hw_reg(13);
hw_reg(14);
hw_reg(15);
hw_reg(16);
hw_reg(17);
hw_reg(18);
hw_reg(19);
hw_reg(20);
hw_reg(21);
hw_reg(22);
hw_reg(23);
hw_reg(24);
hw_reg(25);
hw_reg(26);
hw_reg(27);
hw_reg(28);
hw_reg(29);
hw_reg(30);
hw_reg(31);
hw_reg(32);
hw_reg(33);
hw_reg(34);
hw_reg(35);
hw_reg(36);
hw_reg(37);
hw_reg(38);
hw_reg(39);
hw_reg(40);
hw_reg(41);
hw_reg(42);
hw_reg(43);
hw_reg(44);
hw_reg(45);
hw_reg(46);
hw_reg(47);
hw_reg(48);
hw_reg(49);
hw_reg(50);
hw_reg(51);
hw_reg(52);
hw_reg(53);
hw_reg(54);
hw_reg(55);
hw_reg(56);
hw_reg(57);
hw_reg(58);
hw_reg(59);
hw_reg(60);
hw_reg(61);
hw_reg(62);
hw_reg(63);
hw_reg(64);
hw_reg(65);
hw_reg(66);
hw_reg(67);
hw_reg(68);
hw_reg(69);
hw_reg(70);
hw_reg(71);
hw_reg(72);
hw_reg(73);
hw_reg(74);
hw_reg(75);
hw_reg(76);
hw_reg(77);
hw_reg(78);
hw_reg(79);
hw_reg(80);
hw_reg(81);
hw_reg(82);
hw_reg(83);
hw_reg(84);
hw_reg(85);
hw_reg(86);
hw_reg(87);
hw_reg(88);
hw_reg(89);
hw_reg(90);
hw_reg(91);
hw_reg(92);
hw_reg(93);
hw_reg(94);
hw_reg(95);
hw_reg(96);
hw_reg(97);
hw_reg(98);
hw_reg(99);
hw_reg(100);
//fzag end
}
//stp=10
switch(fz.tip){
case T39_NEW:
  mo.vnum = 2;
case T57K2_UN:
mo.vnum = 77;//!  //old
mo.nmax00 = 1000;//! 
  x = 1; // mo.usil = 3;
  mo.kk01 = 3; // flag not set
  mo.big_reg = 4; // par_kol
mo.reg = 2;//! mo.usil=9;
mo.soft_conf = 1;//!  //sc
		  sm(0		,10		,20		,4		,40		,50		,60		,70		,80		,90		,100		,110	,120	,130	,140  );//sm1
			sox(80   ,90   ,0    ,70   );//sox1
			sn(100  ,101  ,102  ,103  ,104  ,105  ,106  ,107  ,108  ,109  ,110  ,111  ,112  ,113  ,114  ,115  );//sn1
			snx(100  ,101  ,102  ,103  ,104  ,105  ,106  ,107  ,108  ,109  ,110  ,111  ,112  ,113  ,114  ,115  );//snx1
		  sm(0		,20		,40		,4		,80		,100		,120	,140	,160	,180	,200	,220	,240	,260	,280  );//sm2
			sox(160  ,180  ,0    ,140  );//sox2
			sn(200  ,201  ,202  ,203  ,204  ,205  ,206  ,207  ,208  ,209  ,210  ,211  ,212  ,213  ,214  ,215  );//sn2
			snx(200  ,201  ,202  ,203  ,204  ,205  ,206  ,207  ,208  ,209  ,210  ,211  ,212  ,213  ,214  ,215  );//snx2
		  sm(0		,30		,60		,4		,120	,150	,180	,210	,240	,270	,300	,330	,360	,390	,420  );//sm3
			sox(240  ,270  ,0    ,210  );//sox3
			sn(300  ,301  ,302  ,303  ,304  ,305  ,306  ,307  ,308  ,309  ,310  ,311  ,312  ,313  ,314  ,315  );//sn3
			snx(300  ,301  ,302  ,303  ,304  ,305  ,306  ,307  ,308  ,309  ,310  ,311  ,312  ,313  ,314  ,315  );//snx3
		  sm(0		,40		,80		,4		,160	,200	,240	,280	,320	,360	,400	,440	,480	,520	,560  );//sm4
			sox(320  ,360  ,0    ,280  );//sox4
			sn(400  ,401  ,402  ,403  ,404  ,405  ,406  ,407  ,408  ,409  ,410  ,411  ,412  ,413  ,414  ,415  );//sn4
			snx(400  ,401  ,402  ,403  ,404  ,405  ,406  ,407  ,408  ,409  ,410  ,411  ,412  ,413  ,414  ,415  );//snx4
		  sm(0		,50		,100		,4		,200	,250	,300	,350	,400	,450	,500	,550	,600	,650	,700  );//sm5
			sox(400  ,450  ,0    ,350  );//sox5
			sn(500  ,501  ,502  ,503  ,504  ,505  ,506  ,507  ,508  ,509  ,510  ,511  ,512  ,513  ,514  ,515  );//sn5
			snx(500  ,501  ,502  ,503  ,504  ,505  ,506  ,507  ,508  ,509  ,510  ,511  ,512  ,513  ,514  ,515  );//snx5
mo.glp01= 11;//!
  mo.glp01 = 1;
  mo.glp02=1;
mo.glp11 = 13;//!
mo.glp32 = 18;//!
  mo.key = 1; // ключ
  other_line;
  //stp=20
#ifdef SH_TEHN
  mo.vnum = 0;
#endif
#ifdef SH_NORM
mo.big_reg = 9;//! 
mo.vnum = 77;//!  // mo.vnum = 3;
  if(fz.tip==6)
    mo.usil = 5;
  mo.vnum = 9;
mo.usil = 3;//! 
#endif
#ifdef SH_SIP
  mo.vnum = 0;
#endif
//stp=30
fz.tip = T57K2_UN;//!  // old type
  mo.vnum = 0;
// end
