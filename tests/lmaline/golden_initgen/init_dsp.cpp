VBP[0]=336;
mo.verbp1=1;
#define sensor_tip_define
#define CT_OLD
//stp=10
switch(fz.tip){
case T57K2_UN:
  mo.vnum = 0;
		  sm(9,9);//sm2
			sox(9,9,9,9);//sox2
			sn(0);//sn2
			snx(0);//snx2
		  sm(9,9);//sm1
  //stp=20
#ifdef SH_SIP
  mo.usil = 0;
#endif
//stp=30
  fz.tip = T_OLD; // t
